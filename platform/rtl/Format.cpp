/*
 * Implements a format-string engine over a vector of tagged arguments. TFormatter walks the format
 * once: literal text is copied, "%%" gives '%', and ParseDirective reads each directive's index,
 * alignment, width, precision and type. Emit then takes the next argument, converts it by type,
 * and Pad places it in the output. next_ is the shared argument cursor, moved by "*" widths and
 * precisions, by "n:" indexes and by each conversion. A mismatch between directive and argument,
 * or running out of arguments, throws EConvertError quoting the whole format.
 */
#include "platform/rtl/Format.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/FloatText.h"

#include <cstdio>

// Wide strings are stored as Windows-1252, so characters it cannot hold become '?'.
TVarRec::TVarRec(const std::u16string& v) : Kind(vtString), Text(Utf16ToCp1252(v)) {}

namespace {

// Cap on widths, precisions and "*" values.
constexpr long kMaxWidth = 100000;

struct TDirective {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = -1;
    int precision = -1;
    char type = 0;
};

class TFormatter {
public:
    TFormatter(std::string_view format, const std::vector<TVarRec>& args)
        : format_(format), args_(args) {}

    std::string Run() {
        while (pos_ < format_.size()) {
            const char c = format_[pos_++];
            if (c != '%') {
                out_.push_back(c);
                continue;
            }
            if (pos_ < format_.size() && format_[pos_] == '%') {
                out_.push_back('%');
                ++pos_;
                continue;
            }
            TDirective directive = ParseDirective();
            Emit(directive);
        }
        return out_;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + std::string(format_) +
                            "' invalid or incompatible with argument");
    }

    [[noreturn]] void Missing() const {
        throw EConvertError("No argument for format '" + std::string(format_) + "'");
    }

    char Peek() const { return pos_ < format_.size() ? format_[pos_] : '\0'; }

    bool IsDigit(char c) const { return c >= '0' && c <= '9'; }

    // Digits or "*"; -1 when neither is there.
    int ReadNumber(bool* leadingZero = nullptr) {
        if (Peek() == '*') {
            ++pos_;
            const TVarRec& arg = NextArg();
            // Widths and precisions past this are mistakes, not layouts.
            if (arg.Kind != TVarRec::vtInteger || arg.Int > kMaxWidth || arg.Int < -kMaxWidth) {
                Invalid();
            }
            // The value may be negative: the width caller turns that into left alignment, and the
            // precision caller rejects it.
            return static_cast<int>(arg.Int);
        }
        if (!IsDigit(Peek())) {
            return -1;
        }
        // A width written with a leading 0, as in "%05d", turns on zero padding.
        if (leadingZero != nullptr) {
            *leadingZero = Peek() == '0';
        }
        long value = 0;
        while (IsDigit(Peek())) {
            value = value * 10 + (format_[pos_++] - '0');
            // The check runs on every digit, so a long run of digits cannot overflow value.
            if (value > kMaxWidth) {
                Invalid();
            }
        }
        return static_cast<int>(value);
    }

    TDirective ParseDirective() {
        TDirective directive;
        // An index "n:" comes first; tell it apart from a width by the colon.
        size_t probe = pos_;
        while (probe < format_.size() && IsDigit(format_[probe])) {
            ++probe;
        }
        // The colon tells an index from a width: "%3:d" moves the cursor to argument 3, while
        // "%3d" is a width of 3. Later directives go on from the new position.
        if (probe > pos_ && probe < format_.size() && format_[probe] == ':') {
            next_ = static_cast<size_t>(std::stoi(std::string(format_.substr(pos_, probe - pos_))));
            pos_ = probe + 1;
        } else if (Peek() == '*' && pos_ + 1 < format_.size() && format_[pos_ + 1] == ':') {
            ++pos_;
            const TVarRec& arg = NextArg();
            if (arg.Kind != TVarRec::vtInteger || arg.Int < 0) {
                Invalid();
            }
            next_ = static_cast<size_t>(arg.Int);
            ++pos_;
        }
        if (Peek() == '-') {
            directive.leftAlign = true;
            ++pos_;
        }
        if (Peek() == '*') {
            directive.width = ReadNumber();
            if (directive.width < 0) {
                // A negative "*" width means left alignment, as with C.
                directive.leftAlign = true;
                directive.width = -directive.width;
            }
        } else {
            directive.width = ReadNumber(&directive.zeroPad);
        }
        if (Peek() == '.') {
            ++pos_;
            directive.precision = ReadNumber();
            if (directive.precision < 0) {
                Invalid();
            }
        }
        if (pos_ >= format_.size()) {
            Invalid();
        }
        directive.type = format_[pos_++];
        // Types are uppercased, so "%d" and "%D" behave the same.
        if (directive.type >= 'a' && directive.type <= 'z') {
            directive.type = static_cast<char>(directive.type - 32);
        }
        return directive;
    }

    const TVarRec& NextArg() {
        if (next_ >= args_.size()) {
            Missing();
        }
        return args_[next_++];
    }

    static std::string ZeroExtend(std::string digits, int minDigits) {
        if (minDigits > static_cast<int>(digits.size())) {
            digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
        }
        return digits;
    }

    std::string IntegerText(const TVarRec& arg, const TDirective& directive) {
        if (arg.Kind != TVarRec::vtInteger && arg.Kind != TVarRec::vtInt64) {
            Invalid();
        }
        const int minDigits = directive.precision;
        if (directive.type == 'D') {
            if (arg.IsUnsigned) {
                return ZeroExtend(std::to_string(arg.Unsigned), minDigits);
            }
            const bool negative = arg.Int < 0;
            // Negating in unsigned arithmetic also covers the most negative 64-bit value, whose
            // magnitude does not fit in int64.
            const uint64_t magnitude =
                negative ? 0 - static_cast<uint64_t>(arg.Int) : static_cast<uint64_t>(arg.Int);
            return (negative ? "-" : "") + ZeroExtend(std::to_string(magnitude), minDigits);
        }
        uint64_t bits = static_cast<uint64_t>(arg.Int);
        if (arg.Kind == TVarRec::vtInteger) {
            // 32-bit arguments are masked, so -1 prints as 4294967295 with "%u" or FFFFFFFF with
            // "%x".
            bits &= 0xFFFFFFFFu;
        }
        if (directive.type == 'U') {
            return ZeroExtend(std::to_string(bits), minDigits);
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(bits));
        return ZeroExtend(buf, minDigits);
    }

    std::string FloatText(const TVarRec& arg, const TDirective& directive) {
        if (arg.Kind != TVarRec::vtExtended) {
            Invalid();
        }
        const int p = directive.precision;
        switch (directive.type) {
        case 'E':
            // Exponent and general forms default to 15 significant digits. The fixed forms below
            // use 18 and take the precision as digits after the point, with a default of 2.
            return FloatToStrF(arg.Float, ffExponent, p < 0 ? 15 : p, 3);
        case 'F':
            return FloatToStrF(arg.Float, ffFixed, 18, p < 0 ? 2 : p);
        case 'G':
            return FloatToStrF(arg.Float, ffGeneral, p < 0 ? 15 : p, 3);
        case 'N':
            return FloatToStrF(arg.Float, ffNumber, 18, p < 0 ? 2 : p);
        default:
            // Only 'M' reaches here, since Emit sends just E, F, G, N and M to this method.
            return FloatToStrF(arg.Float, ffCurrency, 18, p < 0 ? 2 : p);
        }
    }

    std::string Text(const TVarRec& arg, const TDirective& directive) {
        if (arg.Kind != TVarRec::vtString && arg.Kind != TVarRec::vtChar) {
            Invalid();
        }
        // Precision truncates strings: "%.3s" of "abcdef" gives "abc".
        if (directive.precision >= 0 &&
            static_cast<size_t>(directive.precision) < arg.Text.size()) {
            return arg.Text.substr(0, static_cast<size_t>(directive.precision));
        }
        return arg.Text;
    }

    std::string PointerText(const TVarRec& arg) {
        if (arg.Kind != TVarRec::vtPointer) {
            Invalid();
        }
        char buf[32];
        // Prints at least eight hex digits; wider pointer values print in full.
        std::snprintf(buf, sizeof buf, "%08llX",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(arg.Pointer)));
        return buf;
    }

    void Emit(const TDirective& directive) {
        std::string text;
        // Strings never zero-pad; every other type does when the width asks for it.
        bool numeric = true;
        switch (directive.type) {
        case 'D':
        case 'U':
        case 'X':
            text = IntegerText(NextArg(), directive);
            break;
        case 'E':
        case 'F':
        case 'G':
        case 'N':
        case 'M':
            text = FloatText(NextArg(), directive);
            break;
        case 'S':
            text = Text(NextArg(), directive);
            numeric = false;
            break;
        case 'P':
            text = PointerText(NextArg());
            break;
        default:
            Invalid();
        }
        Pad(text, directive, numeric);
    }

    void Pad(std::string text, const TDirective& directive, bool numeric) {
        const int width = directive.width;
        const bool left = directive.leftAlign;
        // With no width (-1), or text already as wide as the width, there is no fill.
        const size_t fill = width > static_cast<int>(text.size()) ? width - text.size() : 0;
        if (fill == 0) {
            out_ += text;
        } else if (left) {
            out_ += text + std::string(fill, ' ');
        } else if (directive.zeroPad && numeric) {
            // Zeros go after a leading minus: -42 with "%05d" gives "-0042".
            const size_t signLen = (!text.empty() && text[0] == '-') ? 1 : 0;
            text.insert(signLen, fill, '0');
            out_ += text;
        } else {
            out_ += std::string(fill, ' ') + text;
        }
    }

    std::string_view format_;
    const std::vector<TVarRec>& args_;
    size_t pos_ = 0;
    size_t next_ = 0;
    std::string out_;
};

} // namespace

std::string FormatArgs(std::string_view format, const std::vector<TVarRec>& args) {
    return TFormatter(format, args).Run();
}
