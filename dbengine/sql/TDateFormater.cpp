/*
 * Converts between TDateTime values and text by a format made of words such as YYYY, MON, HH24 or
 * AMPM and of literal text. CompileFormat, run by the constructor, splits the format into tokens_,
 * taking the longest word at each position. Format writes a value token by token; Parse reads text
 * through the same tokens into a TParsed record and then encodes it; GetMaxLength adds up the
 * token widths. Month and day names come from the runtime library, so Format and Parse use the
 * same spellings.
 */
#include "dbengine/sql/TDateFormater.h"

#include "dbengine/base/EQLMException.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <array>
#include <cstring>

// Indexed by word kind; dfwLiteral follows the last word and sizes every per-kind table here.
const char* const DateFormatWords[dfwLiteral] = {
    "YYYY", "YY",  "YEAR", "Q",  "MONTH", "MON",  "MM",   "M",   "RM",  "DDD",
    "DD",   "DAY", "DY",   "DW", "D",     "HH12", "HH24", "HH",  "H12", "H24",
    "H",    "NN",  "N",    "SS", "S",     "ZZZ",  "Z",    "AMPM"};

namespace {

// The most characters each word writes, in DateFormatWords order; GetMaxLength sums them.
constexpr int kWidths[dfwLiteral] = {4, 2, 4, 1, 9, 3, 2, 2, 4, 3, 2, 12, 3, 2,
                                     2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3,  3, 2};

// Indexed by month minus one; RomanMonth accepts only these exact spellings.
constexpr const char* kRomanMonths[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                          "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Five, from MONTH; CompileFormat never looks further ahead than this.
const int kLongestWord = [] {
    size_t longest = 0;
    for (const char* word : DateFormatWords)
        longest = std::max(longest, std::strlen(word));
    return static_cast<int>(longest);
}();

// Upper-casing first makes the lookup ignore case; the whole text must match, so "YYY" gives -1.
int FindWord(std::string_view text) {
    const std::string upper = UpperCase(text);
    for (int kind = 0; kind < dfwLiteral; ++kind)
        if (upper == DateFormatWords[kind])
            return kind;
    return -1;
}

// The runtime library's names: months January..December, days Monday..Sunday.
struct TNames {
    std::array<std::string, 12> longMonths, shortMonths;
    std::array<std::string, 7> longDays, shortDays;
};

const TNames& Names() {
    // Built once on first use: months from the first of each month, days from seven consecutive
    // days starting on a Monday, so index 0 is Monday.
    static const TNames names = [] {
        TNames n;
        for (int m = 1; m <= 12; ++m) {
            const TDateTime date = EncodeDate(2001, m, 1);
            n.longMonths[m - 1] = FormatDateTime("mmmm", date);
            n.shortMonths[m - 1] = FormatDateTime("mmm", date);
        }
        for (int d = 0; d < 7; ++d) {
            const TDateTime date = EncodeDate(2001, 1, 1 + d); // 1 Jan 2001 was a Monday
            n.longDays[d] = FormatDateTime("dddd", date);
            n.shortDays[d] = FormatDateTime("ddd", date);
        }
        return n;
    }();
    return names;
}

// The 12-hour value on a 0..11 clock: 13 gives 1, and both 0 and 12 give 0.
int Hour12(int hour) {
    return hour % 12;
}

// One-based day of the year: the 1st of month 3 in a non-leap year gives 31 + 28 + 1 = 60.
int DayOfYear(int year, int month, int day) {
    for (int m = 1; m < month; ++m)
        day += DaysInAMonth(year, m);
    return day;
}

// What the parse has read so far.
struct TParsed {
    // Fields stay zero when no word reads them; the flags tell Parse whether to build a date at
    // all and whether month and day default to 1.
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool datePartRead = false;
    bool monthRead = false, dayRead = false;
    char ampm = 0; // 'A', 'P' or none
};

// Cursor over the text Parse reads; pos_ only moves forward and may pass the end, where Take
// returns what remains.
class TTextReader {
public:
    explicit TTextReader(std::string_view text) : text_(text) {}

    void Skip(size_t count) { pos_ += count; }

    // Exactly `count` characters as a decimal number.
    int FixedNumber(size_t count, const std::string& word) {
        // Fewer than count characters left raises EConvertError naming the word.
        if (pos_ + count > text_.size())
            throw EConvertError(
                ::Format("Text '%s' ends before format word %s", std::string(text_), word));
        return Number(count);
    }

    // The first character always, then further digits up to `maxCount` characters.
    int VariableNumber(size_t maxCount) {
        // The first character is taken even if it is not a digit; with maxCount 2, "7/3" reads 7
        // and "123" reads 12.
        size_t count = pos_ < text_.size() ? 1 : 0;
        while (count < maxCount && pos_ + count < text_.size() && text_[pos_ + count] >= '0' &&
               text_[pos_ + count] <= '9')
            ++count;
        return Number(count);
    }

    std::string Take(size_t count) {
        // The start is clamped, so a position past the end yields an empty string.
        const std::string taken(text_.substr(std::min(pos_, text_.size()), count));
        pos_ += count;
        return taken;
    }

    // The index of the longest name found at the position (ignoring case).
    template <size_t N>
    int Name(const std::array<std::string, N>& names, const char* what) {
        int best = -1;
        for (size_t i = 0; i < N; ++i) {
            const std::string& name = names[i];
            // Among the names matching here the longest wins, so a name that is a prefix of a
            // longer one does not cut it short.
            if (pos_ + name.size() <= text_.size() &&
                SameText(text_.substr(pos_, name.size()), name) &&
                (best < 0 || name.size() > names[best].size()))
                best = static_cast<int>(i);
        }
        if (best < 0)
            throw EConvertError(::Format("'%s' holds no %s at position %d", std::string(text_),
                                         what, static_cast<int>(pos_) + 1));
        pos_ += names[best].size();
        return best;
    }

    int RomanMonth() {
        size_t count = 0;
        while (count < 4 && pos_ + count < text_.size() &&
               std::strchr("IVX", text_[pos_ + count]) != nullptr && text_[pos_ + count] != '\0')
            ++count;
        // Greedy: "XII" reads as 12, and a numeral not in the list raises.
        const std::string numeral = Take(count);
        for (int m = 0; m < 12; ++m)
            if (numeral == kRomanMonths[m])
                return m + 1;
        throw EConvertError(::Format("'%s' is not a valid Roman month", numeral));
    }

private:
    int Number(size_t count) { return StrToInt(Take(count)); }

    std::string_view text_;
    size_t pos_ = 0;
};

// Consumes the text that one token matches and stores what it reads into p; DDD, DAY, DY and DW
// are read and dropped.
void ReadToken(const TDateFormatToken& token, TTextReader& reader, TParsed& p) {
    switch (token.Kind) {
    case dfwYYYY:
    case dfwYEAR:
        p.year = reader.FixedNumber(4, token.Text);
        p.datePartRead = true;
        break;
    case dfwYY: {
        const int yy = reader.FixedNumber(2, token.Text);
        // Two-digit years pivot at 30: 29 gives 2029 and 30 gives 1930.
        p.year = yy < 30 ? 2000 + yy : 1900 + yy;
        p.datePartRead = true;
        break;
    }
    case dfwQ:
        // A quarter maps to its first month: 3 gives 7.
        p.month = (reader.FixedNumber(1, token.Text) - 1) * 3 + 1;
        p.datePartRead = p.monthRead = true;
        break;
    case dfwMONTH:
    case dfwMON: {
        const auto& names = token.Kind == dfwMONTH ? Names().longMonths : Names().shortMonths;
        p.month = reader.Name(names, "month name") + 1;
        p.datePartRead = p.monthRead = true;
        break;
    }
    case dfwMM:
    case dfwM:
        p.month = reader.VariableNumber(2);
        p.datePartRead = p.monthRead = true;
        break;
    case dfwRM:
        p.month = reader.RomanMonth();
        p.datePartRead = p.monthRead = true;
        break;
    case dfwDDD:
        reader.VariableNumber(3);
        break;
    case dfwDD:
    case dfwD:
        p.day = reader.VariableNumber(2);
        p.datePartRead = p.dayRead = true;
        break;
    case dfwDAY:
        reader.Name(Names().longDays, "day name");
        break;
    case dfwDY:
        reader.Name(Names().shortDays, "day name");
        break;
    case dfwDW:
        reader.VariableNumber(1);
        break;
    case dfwHH12:
    case dfwHH24:
    case dfwHH:
    case dfwH12:
    case dfwH24:
    case dfwH:
        // Every hour word reads up to two digits; AM/PM is applied only after all tokens are read.
        p.hour = reader.VariableNumber(2);
        break;
    case dfwNN:
    case dfwN:
        p.minute = reader.VariableNumber(2);
        break;
    case dfwSS:
    case dfwS:
        p.second = reader.VariableNumber(2);
        break;
    case dfwZZZ:
    case dfwZ:
        p.msec = reader.VariableNumber(3);
        break;
    case dfwAMPM: {
        const std::string word = reader.Take(2);
        const std::string upper = UpperCase(word);
        if (upper != "AM" && upper != "PM")
            throw EQLMException::CreateFmt(30129, "AM/PM word expected, but '%s' found", {word});
        p.ampm = upper[0];
        break;
    }
    default:
        // Literals are skipped by their length without comparing the characters.
        reader.Skip(token.Text.size());
        break;
    }
}

} // namespace

TDateFormater::TDateFormater(std::string_view format) {
    CompileFormat(format);
}

void TDateFormater::CompileFormat(std::string_view format) {
    tokens_.clear();
    std::string literal;
    // Only non-empty literal text becomes a token, so an empty quoted pair adds nothing.
    auto closeLiteral = [&] {
        if (!literal.empty())
            tokens_.push_back({dfwLiteral, std::move(literal)});
        literal.clear();
    };
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        // Text in single or double quotes is literal up to the same quote; without a closing quote
        // it runs to the end.
        if (c == '\'' || c == '"') {
            closeLiteral();
            const size_t end = format.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? format.size() : end;
            literal = std::string(format.substr(i + 1, stop - i - 1));
            closeLiteral();
            i = end == std::string_view::npos ? format.size() : end + 1;
            continue;
        }
        int kind = -1;
        // Tries the longest candidate first: in "YYYY-MM" length 5 fails and length 4 finds YYYY,
        // not YY.
        size_t length = std::min<size_t>(static_cast<size_t>(kLongestWord), format.size() - i);
        for (; length > 0; --length) {
            kind = FindWord(format.substr(i, length));
            if (kind >= 0)
                break;
        }
        if (kind < 0) {
            // Characters that start no word join the running literal; unquoted letters can still
            // start words, so "Date" reads D and then the literal "ate".
            literal += c;
            ++i;
            continue;
        }
        closeLiteral();
        tokens_.push_back({static_cast<uint8_t>(kind), std::string(format.substr(i, length))});
        i += length;
    }
    closeLiteral();
}

void TDateFormater::Format(std::string& text, TDateTime value) const {
    int year, month, day, hour, minute, second, msec;
    // Decoded once; every token reads these parts.
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    text.clear();
    for (const TDateFormatToken& token : tokens_) {
        switch (token.Kind) {
        case dfwYYYY:
        case dfwYEAR:
            text += ::Format("%.4d", year);
            break;
        case dfwYY:
            text += ::Format("%.2d", year % 100);
            break;
        case dfwQ:
            text += ::Format("%d", (month - 1) / 3 + 1);
            break;
        case dfwMONTH:
            text += FormatDateTime("mmmm", value);
            break;
        case dfwMON:
            text += FormatDateTime("mmm", value);
            break;
        case dfwMM:
            text += ::Format("%.2d", month);
            break;
        case dfwM:
            text += ::Format("%d", month);
            break;
        case dfwRM:
            text += kRomanMonths[month - 1];
            break;
        case dfwDDD:
            text += ::Format("%d", DayOfYear(year, month, day));
            break;
        case dfwDD:
            text += ::Format("%.2d", day);
            break;
        case dfwDAY:
            text += FormatDateTime("dddd", value);
            break;
        case dfwDY:
            text += FormatDateTime("ddd", value);
            break;
        case dfwDW:
            // The runtime's day number d becomes (d + 5) % 7 + 1: 2 gives 1 and 1 gives 7.
            text += ::Format("%d", (DayOfWeek(value) + 5) % 7 + 1);
            break;
        case dfwD:
            text += ::Format("%d", day);
            break;
        case dfwHH12:
        case dfwHH:
            // HH and HH12 both go through Hour12, so noon prints as 00.
            text += ::Format("%.2d", Hour12(hour));
            break;
        case dfwHH24:
            text += ::Format("%.2d", hour);
            break;
        case dfwH12:
        case dfwH:
            text += ::Format("%d", Hour12(hour));
            break;
        case dfwH24:
            text += ::Format("%d", hour);
            break;
        case dfwNN:
            text += ::Format("%.2d", minute);
            break;
        case dfwN:
            text += ::Format("%d", minute);
            break;
        case dfwSS:
            text += ::Format("%.2d", second);
            break;
        case dfwS:
            text += ::Format("%d", second);
            break;
        case dfwZZZ:
            text += ::Format("%.3d", msec);
            break;
        case dfwZ:
            text += ::Format("%d", msec);
            break;
        case dfwAMPM:
            // Hours 12 to 23 are PM.
            text += hour > 11 ? "PM" : "AM";
            break;
        case dfwLiteral:
            text += token.Text;
            break;
        default:
            // Kinds outside the known words and dfwLiteral raise.
            throw Exception("Unknown DateFormatType");
        }
    }
}

TDateTime TDateFormater::Parse(std::string_view text) const {
    // Tokens are read in order through one reader, so each word starts where the previous one
    // ended.
    TTextReader reader(text);
    TParsed p;
    for (const TDateFormatToken& token : tokens_)
        ReadToken(token, reader, p);

    // The clock shows 12 for noon and midnight; 00 with PM (as Format writes
    // noon) is read the same way.
    if (p.ampm == 'P' && p.hour < 12)
        p.hour += 12;
    else if (p.ampm == 'A' && p.hour == 12)
        p.hour = 0;

    // Built from whatever was read, and returned alone when no date word ran or year, month and
    // day are all zero.
    const TDateTime time = EncodeTime(p.hour, p.minute, p.second, p.msec);
    if (!p.datePartRead || (p.year == 0 && p.month == 0 && p.day == 0))
        return time;
    // A date without a month or day word takes 1 for it, so format YYYY alone yields the first day
    // of month 1 of that year.
    const int month = p.monthRead ? p.month : 1;
    const int day = p.dayRead ? p.day : 1;
    return EncodeDateTime(p.year, month, day, p.hour, p.minute, p.second, p.msec);
}

int TDateFormater::GetMaxLength() const {
    int length = 0;
    for (const TDateFormatToken& token : tokens_) {
        // Literals add their own length: "DD.MM.YYYY" gives 2 + 1 + 2 + 1 + 4 = 10.
        if (token.Kind < dfwLiteral)
            length += kWidths[token.Kind];
        else if (token.Kind == dfwLiteral)
            length += static_cast<int>(token.Text.size());
        else
            throw Exception("Unknown DateFormatType");
    }
    return length;
}
