/*
 * Expands a format text with typed arguments. Characters outside directives are copied and '%%'
 * gives one '%'; each other directive takes an argument, checks its kind against the type letter,
 * renders it and pads it to the width. TFormatter keeps the read position in the format and the
 * index of the next argument, and Directive, ReadNumberOrStar and Take all move them. A missing
 * argument, a wrong kind, an unknown letter or a format ending inside a directive raises
 * EQLMFormatError.
 */
#include "dbengine/base/QLMFormat.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct TDirective {
    bool leftAlign = false;
    // -1 means no width or precision was given.
    int width = -1;
    int precision = -1;
    char type = 0;
};

class TFormatter {
public:
    TFormatter(std::string_view format, std::initializer_list<TQLMFormatArg> args)
        : format_(format), args_(args) {}

    std::string Run() {
        std::string out;
        while (pos_ < format_.size()) {
            char c = format_[pos_++];
            if (c != '%') {
                out += c;
                continue;
            }
            if (pos_ < format_.size() && format_[pos_] == '%') {
                out += '%';
                ++pos_;
                continue;
            }
            out += Directive();
        }
        return out;
    }

private:
    std::string Directive() {
        TDirective d;
        // A leading number is an argument index when ':' follows it, otherwise the width.
        int number = ReadNumberOrStar(-1);
        if (pos_ < format_.size() && format_[pos_] == ':') {
            if (number < 0)
                throw EQLMFormatError();
            // Later directives continue from this index: "%1:s %s" with "a", "b", "c" gives "b c".
            next_ = static_cast<size_t>(number);
            ++pos_;
            number = -1;
        }
        // '-' is read only before a width, so "%-5s" left-aligns while "%5-s" takes '-' as the
        // type letter and raises.
        if (number < 0 && pos_ < format_.size() && format_[pos_] == '-') {
            d.leftAlign = true;
            ++pos_;
        }
        d.width = number >= 0 ? number : ReadNumberOrStar(-1);
        if (pos_ < format_.size() && format_[pos_] == '.') {
            ++pos_;
            // A '.' without digits is precision 0, so "%.s" prints none of its text.
            d.precision = ReadNumberOrStar(0);
        }
        if (pos_ >= format_.size())
            throw EQLMFormatError();
        // Lower-cased so 'D' and 'd' match; Integer looks at the letter as written to pick the hex
        // case.
        d.type = static_cast<char>(std::tolower(static_cast<unsigned char>(format_[pos_++])));
        return Pad(Body(d), d);
    }

    int ReadNumberOrStar(int absent) {
        // '*' consumes the next argument as the number, which must be an integer.
        if (pos_ < format_.size() && format_[pos_] == '*') {
            ++pos_;
            const TQLMFormatArg& a = Take();
            if (a.GetKind() != TQLMFormatArg::Kind::Integer)
                throw EQLMFormatError();
            return static_cast<int>(a.Integer());
        }
        if (pos_ >= format_.size() || !std::isdigit(static_cast<unsigned char>(format_[pos_])))
            return absent;
        int n = 0;
        while (pos_ < format_.size() && std::isdigit(static_cast<unsigned char>(format_[pos_])))
            n = n * 10 + (format_[pos_++] - '0');
        return n;
    }

    const TQLMFormatArg& Take() {
        if (next_ >= args_.size())
            throw EQLMFormatError();
        return args_.begin()[next_++];
    }

    std::string Body(const TDirective& d) {
        const TQLMFormatArg& a = Take();
        using K = TQLMFormatArg::Kind;
        switch (d.type) {
        case 'd':
        case 'u':
        case 'x': {
            if (a.GetKind() != K::Integer)
                throw EQLMFormatError();
            return Integer(a.Integer(), d);
        }
        case 's':
            if (a.GetKind() != K::Text)
                throw EQLMFormatError();
            if (d.precision >= 0 && static_cast<size_t>(d.precision) < a.Text().size())
                return std::string(a.Text().substr(0, static_cast<size_t>(d.precision)));
            return std::string(a.Text());
        case 'f':
        case 'e':
        case 'g':
        case 'n':
        case 'm':
            if (a.GetKind() != K::Float)
                throw EQLMFormatError();
            return Float(a.Float(), d);
        case 'p': {
            if (a.GetKind() != K::Pointer)
                throw EQLMFormatError();
            char buf[32];
            std::snprintf(
                buf, sizeof buf, "%08llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.Pointer())));
            return buf;
        }
        default:
            throw EQLMFormatError();
        }
    }

    std::string Integer(int64_t value, const TDirective& d) const {
        bool upper = std::isupper(static_cast<unsigned char>(format_[pos_ - 1])) != 0;
        std::string digits;
        bool negative = false;
        if (d.type == 'x') {
            char buf[24];
            // Hex shows the 64-bit pattern: -1 gives ffffffffffffffff.
            std::snprintf(buf, sizeof buf, upper ? "%llX" : "%llx",
                          static_cast<unsigned long long>(value));
            digits = buf;
        } else if (d.type == 'u') {
            // 'u' keeps the low 32 bits: -1 gives 4294967295.
            digits = std::to_string(static_cast<uint32_t>(value));
        } else {
            negative = value < 0;
            // Negated in unsigned arithmetic so INT64_MIN does not overflow.
            digits = std::to_string(negative ? 0 - static_cast<uint64_t>(value)
                                             : static_cast<uint64_t>(value));
        }
        // Precision pads the digits with zeros inside the sign: -5 with precision 3 gives "-005".
        if (d.precision > 0 && digits.size() < static_cast<size_t>(d.precision))
            digits.insert(0, static_cast<size_t>(d.precision) - digits.size(), '0');
        return negative ? "-" + digits : digits;
    }

    static std::string Float(double value, const TDirective& d) {
        if (std::isnan(value))
            return "NAN";
        if (std::isinf(value))
            return value < 0 ? "-INF" : "INF";
        char buf[512];
        int precision = d.precision;
        switch (d.type) {
        case 'f':
        case 'n':
        case 'm':
            // 'n' and 'm' render the same as 'f', with two decimals by default.
            std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 2 : precision, value);
            break;
        case 'e':
            // The precision counts significant digits, one of them before the point: 1234.5 with
            // precision 3 gives "1.23E+03".
            std::snprintf(buf, sizeof buf, "%.*E", (precision < 0 ? 15 : precision) - 1, value);
            break;
        default:
            // Up to 15 significant digits by default.
            std::snprintf(buf, sizeof buf, "%.*G", precision < 0 ? 15 : precision, value);
            break;
        }
        return buf;
    }

    static std::string Pad(std::string text, const TDirective& d) {
        // A text at or beyond the width is left as it is, never cut.
        if (d.width > 0 && text.size() < static_cast<size_t>(d.width)) {
            size_t fill = static_cast<size_t>(d.width) - text.size();
            if (d.leftAlign)
                text.append(fill, ' ');
            else
                text.insert(0, fill, ' ');
        }
        return text;
    }

    std::string_view format_;
    std::initializer_list<TQLMFormatArg> args_;
    size_t pos_ = 0;
    size_t next_ = 0;
};

} // namespace

std::string QLMFormat(std::string_view format, std::initializer_list<TQLMFormatArg> args) {
    return TFormatter(format, args).Run();
}
