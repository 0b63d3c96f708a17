/*
 * Parses the port script text line by line into events and waves. Parse strips '#' comments and
 * splits each line into whitespace-separated words with TLineParser. It hands "at" and "wave"
 * lines to ParseAt and ParseWave, which check field counts and numeric ranges and append to the
 * script. Every malformed line throws EPortIOError prefixed with the source name and line number.
 * Events are then sorted by time, while waves keep their text order.
 */
#include "platform/portio/TPortScript.h"

#include "platform/portio/EPortIOError.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

class TLineParser {
public:
    TLineParser(const std::string& source, int number, const std::string& line)
        : where_(source + " line " + std::to_string(number) + ": "), line_(line) {
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            words_.push_back(word);
        }
    }

    bool Empty() const { return words_.empty(); }
    std::size_t Count() const { return words_.size(); }
    const std::string& Word(std::size_t i) const { return words_.at(i); }

    std::int64_t Number(std::size_t i, const char* what, std::int64_t min, std::int64_t max) const {
        const std::string& text = words_.at(i);
        std::size_t used = 0;
        long long value = 0;
        try {
            // Base 0 accepts decimal and 0x hex. By the standard's rules it also reads a leading 0
            // as octal, so "010" is 8.
            value = std::stoll(text, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        // stoll would accept a sign, so a sign is rejected here. A failed conversion, including
        // overflow, leaves used at 0 and ends up in this branch, as does trailing text such as
        // "12ms".
        if (used != text.size() || text.front() == '-' || text.front() == '+') {
            Fail(std::string("\"") + text + "\" is not a " + what);
        }
        if (value < min || value > max) {
            Fail(std::string(what) + " " + text + " is out of range " + std::to_string(min) + ".." +
                 std::to_string(max));
        }
        return value;
    }

    void ExpectCount(std::size_t low, std::size_t high) const {
        if (words_.size() < low || words_.size() > high) {
            Fail("wrong number of fields");
        }
    }

    [[noreturn]] void Fail(const std::string& problem) const {
        throw EPortIOError(where_ + problem + ": " + line_);
    }

private:
    std::string where_;
    std::string line_;
    std::vector<std::string> words_;
};

// Upper bound for every time and period: 2^40 ms.
constexpr std::int64_t kMaxMs = std::int64_t{1} << 40;

void ParseAt(const TLineParser& p, TPortScript& script) {
    TPortScript::TEvent e;
    e.AtMs = p.Number(1, "time", 0, kMaxMs);
    // Count is checked before Word(2) because Word throws std::out_of_range past the last word.
    if (p.Count() > 2 && p.Word(2) == "set") {
        // A "set" line leaves Bit at -1, which marks a whole-register event.
        p.ExpectCount(5, 5);
        e.Port = static_cast<std::uint16_t>(p.Number(3, "port", 0, 0xFFFF));
        e.Value = static_cast<std::uint8_t>(p.Number(4, "value", 0, 0xFF));
    } else if (p.Count() > 2 && p.Word(2) == "bit") {
        p.ExpectCount(6, 6);
        e.Port = static_cast<std::uint16_t>(p.Number(3, "port", 0, 0xFFFF));
        e.Bit = static_cast<int>(p.Number(4, "bit", 0, 7));
        e.Value = static_cast<std::uint8_t>(p.Number(5, "bit state", 0, 1));
    } else {
        p.Fail("expected \"set\" or \"bit\" after the time");
    }
    script.Events.push_back(e);
}

void ParseWave(const TLineParser& p, TPortScript& script) {
    p.ExpectCount(5, 6);
    TPortScript::TWave w;
    w.Port = static_cast<std::uint16_t>(p.Number(1, "port", 0, 0xFFFF));
    w.Bit = static_cast<int>(p.Number(2, "bit", 0, 7));
    w.PeriodMs = p.Number(3, "period", 1, kMaxMs);
    // The high time is bounded by the period, so "wave 0x37A 3 1000 1500" fails.
    w.HighMs = p.Number(4, "high time", 0, w.PeriodMs);
    w.StartMs = p.Count() == 6 ? p.Number(5, "start time", 0, kMaxMs) : 0;
    script.Waves.push_back(w);
}

} // namespace

TPortScript TPortScript::Parse(std::string_view text, const std::string& source) {
    TPortScript script;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string content = line.substr(0, line.find('#'));
        TLineParser p(source, number, content);
        if (p.Empty()) {
            continue;
        }
        // An "at" with nothing after it falls through to the unknown-directive error.
        if (p.Word(0) == "at" && p.Count() > 1) {
            ParseAt(p, script);
        } else if (p.Word(0) == "wave") {
            ParseWave(p, script);
        } else {
            p.Fail("unknown directive \"" + p.Word(0) + "\"");
        }
    }
    std::stable_sort(script.Events.begin(), script.Events.end(),
                     [](const TEvent& a, const TEvent& b) { return a.AtMs < b.AtMs; });
    return script;
}

TPortScript TPortScript::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw EPortIOError("Port script " + path + " cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path);
}
