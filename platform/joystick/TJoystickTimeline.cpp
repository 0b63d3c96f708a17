#include "platform/joystick/TJoystickTimeline.h"

#include "platform/joystick/EJoystickError.h"

#include <fstream>
#include <sstream>

namespace {

constexpr std::int64_t kMaxAxis = 65535;

std::int64_t Field(const std::string& text, const char* what, std::int64_t max,
                   const std::string& where) {
    std::size_t used = 0;
    long long value = -1;
    try {
        value = std::stoll(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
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
    std::int64_t twice = 2 * (std::int64_t{a} * (whole - part) + std::int64_t{b} * part);
    return static_cast<std::uint32_t>((twice + whole) / (2 * whole));
}

} // namespace

TJoystickTimeline TJoystickTimeline::Parse(std::string_view text, const std::string& source) {
    TJoystickTimeline timeline;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::vector<std::string> f;
        for (std::string word; fields >> word;) {
            f.push_back(word);
        }
        if (f.empty()) {
            continue;
        }
        std::string where = source + " line " + std::to_string(number) + ": ";
        if (f.size() != 6) {
            throw EJoystickError(where + "expected time, X, Y, Z, R and buttons, found " +
                                 std::to_string(f.size()) + " fields");
        }
        TRow row;
        row.AtMs = Field(f[0], "time", std::int64_t{1} << 40, where);
        row.State.X = static_cast<std::uint32_t>(Field(f[1], "X value", kMaxAxis, where));
        row.State.Y = static_cast<std::uint32_t>(Field(f[2], "Y value", kMaxAxis, where));
        row.State.Z = static_cast<std::uint32_t>(Field(f[3], "Z value", kMaxAxis, where));
        row.State.R = static_cast<std::uint32_t>(Field(f[4], "R value", kMaxAxis, where));
        row.State.Buttons =
            static_cast<std::uint32_t>(Field(f[5], "button mask", 0xFFFFFFFF, where));
        if (!timeline.rows_.empty() && row.AtMs <= timeline.rows_.back().AtMs) {
            throw EJoystickError(where + "time " + f[0] + " does not come after the row before");
        }
        timeline.rows_.push_back(row);
    }
    if (timeline.rows_.empty()) {
        throw EJoystickError(source + ": the joystick timeline has no rows");
    }
    return timeline;
}

TJoystickTimeline TJoystickTimeline::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw EJoystickError("Joystick timeline " + path + " cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}

TJoystickState TJoystickTimeline::At(std::int64_t ms) const {
    if (ms <= rows_.front().AtMs) {
        return rows_.front().State;
    }
    for (std::size_t i = 1; i < rows_.size(); ++i) {
        const TRow& next = rows_[i];
        if (ms < next.AtMs) {
            const TRow& prev = rows_[i - 1];
            std::int64_t part = ms - prev.AtMs;
            std::int64_t whole = next.AtMs - prev.AtMs;
            TJoystickState s = prev.State;
            s.X = Blend(prev.State.X, next.State.X, part, whole);
            s.Y = Blend(prev.State.Y, next.State.Y, part, whole);
            s.Z = Blend(prev.State.Z, next.State.Z, part, whole);
            s.R = Blend(prev.State.R, next.State.R, part, whole);
            return s;
        }
    }
    return rows_.back().State;
}
