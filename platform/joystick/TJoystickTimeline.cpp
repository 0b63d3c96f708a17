/*
 * Turns the text of a joystick timeline into segments of timed rows and answers what position the
 * timeline gives at a given moment. Parse splits the text at cue lines into segments, checks each
 * row's six fields through Field, and requires times to rise within a segment. Load reads a file's
 * bytes and hands them to Parse under the file's path. At starts a segment from EntryState, blends
 * the four axes linearly between the rows around the moment, and steps the buttons.
 */
#include "platform/joystick/TJoystickTimeline.h"

#include "platform/joystick/EJoystickError.h"

#include <fstream>
#include <sstream>

namespace {

constexpr std::int64_t kMaxAxis = 65535;

// Reads one unsigned number in any form stoll accepts with base 0, so a leading 0x means hex and a
// leading 0 means octal. The whole token must be consumed, so "12ms" fails, and a sign is refused
// even though stoll would take one. Text out of range makes stoll throw, and that is reported as
// "not a" field.
std::int64_t Field(const std::string& text, const char* what, std::int64_t max,
                   const std::string& where) {
    std::size_t used = 0;
    long long value = -1;
    try {
        value = std::stoll(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // Tokens come from splitting on whitespace, so text always has a first character here.
    if (used != text.size() || text.front() == '-' || text.front() == '+') {
        throw EJoystickError(where + "\"" + text + "\" is not a " + what);
    }
    if (value > max) {
        throw EJoystickError(where + std::string(what) + " " + text + " is above " +
                             std::to_string(max));
    }
    return value;
}

// The exact value between a and b, rounded half up (all terms are non-negative).
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::int64_t part, std::int64_t whole) {
    // Works in doubled units so that rounding half up stays in integers. Example: a=0, b=65535,
    // part=1, whole=2 gives twice = 131070, then (131070 + 2) / 4 = 32768, which is 32767.5
    // rounded up.
    std::int64_t twice = 2 * (std::int64_t{a} * (whole - part) + std::int64_t{b} * part);
    return static_cast<std::uint32_t>((twice + whole) / (2 * whole));
}

} // namespace

TJoystickTimeline TJoystickTimeline::Parse(std::string_view text, const std::string& source) {
    TJoystickTimeline timeline;
    timeline.source_ = source;
    // An unnamed first segment always exists, so rows before any cue have a segment to go into and
    // segments_.back() always has an element.
    timeline.segments_.emplace_back();
    std::istringstream in{std::string(text)};
    std::string line;
    bool anyRow = false;
    for (int number = 1; std::getline(in, line); ++number) {
        // Everything after '#' is dropped before splitting, so a comment may follow a row or a
        // cue.
        const std::string content = line.substr(0, line.find('#'));
        std::istringstream fields(content);
        std::vector<std::string> f;
        for (std::string word; fields >> word;) {
            f.push_back(word);
        }
        if (f.empty()) {
            continue;
        }
        std::string where = source + " line " + std::to_string(number) + ": ";
        if (f[0] == "cue") {
            if (f.size() == 1) {
                throw EJoystickError(where + "a cue needs a text");
            }
            // The cue text is taken from the raw line, not from the split words, so its inner
            // spacing is kept. Only the edges are trimmed, including the '\r' of a CRLF line.
            std::string cue = content.substr(content.find("cue") + 3);
            cue = cue.substr(cue.find_first_not_of(" \t"));
            cue.erase(cue.find_last_not_of(" \t\r") + 1);
            // A cue opens a new segment whose rows count from the moment the cue is met. CueLine
            // keeps the line number for the messages from WhereInScript.
            timeline.segments_.push_back({cue, number, {}});
            continue;
        }
        if (f.size() != 6) {
            throw EJoystickError(where + "expected time, X, Y, Z, R and buttons, found " +
                                 std::to_string(f.size()) + " fields");
        }
        TRow row;
        // Times are capped at 2^40 ms, so the doubled products in Blend (at most about 2^57) stay
        // inside 64 bits.
        row.AtMs = Field(f[0], "time", std::int64_t{1} << 40, where);
        row.State.X = static_cast<std::uint32_t>(Field(f[1], "X value", kMaxAxis, where));
        row.State.Y = static_cast<std::uint32_t>(Field(f[2], "Y value", kMaxAxis, where));
        row.State.Z = static_cast<std::uint32_t>(Field(f[3], "Z value", kMaxAxis, where));
        row.State.R = static_cast<std::uint32_t>(Field(f[4], "R value", kMaxAxis, where));
        row.State.Buttons =
            static_cast<std::uint32_t>(Field(f[5], "button mask", 0xFFFFFFFF, where));
        std::vector<TRow>& rows = timeline.segments_.back().Rows;
        // Rising times are checked only within the current segment, so the first row after a cue
        // may start again at 0.
        if (!rows.empty() && row.AtMs <= rows.back().AtMs) {
            throw EJoystickError(where + "time " + f[0] + " does not come after the row before");
        }
        rows.push_back(row);
        anyRow = true;
    }
    // Cue lines alone do not count; at least one row is required somewhere in the text.
    if (!anyRow) {
        throw EJoystickError(source + ": the joystick timeline has no rows");
    }
    return timeline;
}

TJoystickTimeline TJoystickTimeline::Load(const std::string& path) {
    // Binary mode passes the bytes through unchanged. A '\r' from a CRLF line is trimmed from cues
    // in Parse and is whitespace to the row fields.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw EJoystickError("Joystick timeline " + path + " cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}

// Centred when the first segment has no rows.
TJoystickState TJoystickTimeline::EntryState(std::size_t segment) const {
    // The first segment enters at its own first row, so At(0, ms) holds that row's position until
    // the row's time.
    if (segment == 0) {
        const std::vector<TRow>& rows = segments_.front().Rows;
        return rows.empty() ? TJoystickState{} : rows.front().State;
    }
    // A later segment walks back to the nearest earlier segment that has rows and takes that
    // segment's last row, passing over segments that hold only a cue. Example: with segment 0
    // having rows and segment 1 empty, EntryState(2) is the last row of segment 0.
    for (std::size_t s = segment; s-- > 0;) {
        if (!segments_[s].Rows.empty()) {
            return segments_[s].Rows.back().State;
        }
    }
    return {};
}

TJoystickState TJoystickTimeline::At(std::size_t segment, std::int64_t ms) const {
    const std::vector<TRow>& rows = segments_.at(segment).Rows;
    // A virtual row at time 0 holds the entry state, so a later segment's axes glide from where
    // the previous segment ended to its first row.
    TRow prev{0, EntryState(segment)};
    for (const TRow& next : rows) {
        // The first row later than ms bounds the interval. The axes blend, but the buttons are
        // copied from prev, so a row's buttons take effect only at that row's own time.
        if (ms < next.AtMs) {
            std::int64_t part = ms - prev.AtMs;
            std::int64_t whole = next.AtMs - prev.AtMs;
            TJoystickState s = prev.State;
            s.X = Blend(prev.State.X, next.State.X, part, whole);
            s.Y = Blend(prev.State.Y, next.State.Y, part, whole);
            s.Z = Blend(prev.State.Z, next.State.Z, part, whole);
            s.R = Blend(prev.State.R, next.State.R, part, whole);
            return s;
        }
        prev = next;
    }
    // Past the last row, or when there are no rows, the last position holds.
    return prev.State;
}
