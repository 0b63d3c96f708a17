/*
 * Converts doubles to text by first expanding them to an 18-digit decimal record, then rounding
 * and laying out the digits. Expand produces the digits and exponent, and RoundAt trims them to a
 * place, carrying as needed. FixedBody, GeneralBody and ExponentText build the bodies that
 * FloatToStrF signs and returns. NaN and infinities skip rounding and print through Special.
 */
#include "platform/rtl/FloatText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kExpandedDigits = 18;

// Exact-enough decimal expansion: 18 significant digits, as the original's 80-bit
// conversion produced before any rounding for display.
TFloatRec Expand(double value) {
    TFloatRec rec;
    // The sign is taken before the zero and NaN checks, so those branches clear it; -0.0 prints as
    // "0".
    rec.Negative = std::signbit(value);
    if (std::isnan(value)) {
        rec.Nan = true;
        rec.Negative = false;
        return rec;
    }
    if (std::isinf(value)) {
        rec.Infinite = true;
        return rec;
    }
    if (value == 0.0) {
        rec.Negative = false;
        return rec;
    }
    // to_chars, unlike printf, ignores the process locale (which a GUI toolkit sets
    // from the environment): the text is always d.ddddddddddddddddde[+-]xx.
    char buf[64];
    // A precision of 17 after the point gives 18 significant digits. For example, 1234.5 yields
    // "1.23450000000000000e+03".
    const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                      std::chars_format::scientific, kExpandedDigits - 1);
    const std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    const std::string_view expText = text.substr(e + 1);
    std::from_chars(expText.data() + (expText[0] == '+' ? 1 : 0), expText.data() + expText.size(),
                    exponent);
    // d.ddd x 10^e equals 0.dddd x 10^(e+1), hence the +1: 1234.5 gets exponent 4.
    rec.Exponent = exponent + 1;
    rec.Digits = digits;
    return rec;
}

// Also normalises zero: an empty digit string forces exponent 0 and a positive sign.
void StripTrailingZeros(TFloatRec& rec) {
    while (!rec.Digits.empty() && rec.Digits.back() == '0') {
        rec.Digits.pop_back();
    }
    if (rec.Digits.empty()) {
        rec.Exponent = 0;
        rec.Negative = false;
    }
}

// Keeps `keep` leading digits, rounding half up on the next one.
void RoundAt(TFloatRec& rec, int keep) {
    // A negative keep means the first significant digit lies past the last place kept, so the
    // value becomes zero. For example, 0.0004 at 2 decimals has exponent -3 and keep -1.
    if (keep < 0) {
        rec.Digits.clear();
        StripTrailingZeros(rec);
        return;
    }
    if (keep >= static_cast<int>(rec.Digits.size())) {
        StripTrailingZeros(rec);
        return;
    }
    // Rounding is on the magnitude, so a first dropped digit of 5 or more carries away from zero
    // for negative values too.
    const bool up = rec.Digits[keep] >= '5';
    rec.Digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && rec.Digits[i] == '9') {
            rec.Digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++rec.Digits[i];
        } else {
            // Every kept digit was 9: 999 kept to 2 digits becomes "1" with exponent 4, which is
            // 1000.
            rec.Digits.insert(rec.Digits.begin(), '1');
            ++rec.Exponent;
        }
    }
    StripTrailingZeros(rec);
}

std::string Special(const TFloatRec& rec) {
    if (rec.Nan) {
        return "NAN";
    }
    return rec.Negative ? "-INF" : "INF";
}

char DigitAt(const TFloatRec& rec, int i) {
    return (i >= 0 && i < static_cast<int>(rec.Digits.size())) ? rec.Digits[i] : '0';
}

std::string GroupThousands(const std::string& whole) {
    std::string out;
    const int n = static_cast<int>(whole.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes before each digit that starts a group of three counted from the right:
        // "1234567" gives "1,234,567".
        if (i > 0 && (n - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(whole[i]);
    }
    return out;
}

// Unsigned fixed-point text of `rec` with `decimals` digits after the point.
std::string FixedBody(const TFloatRec& rec, int decimals, bool thousands) {
    std::string whole;
    // Values below 1 print "0" before the point. Digits past the end of the record come from
    // DigitAt as zeros.
    if (rec.Exponent <= 0) {
        whole = "0";
    } else {
        for (int i = 0; i < rec.Exponent; ++i) {
            whole.push_back(DigitAt(rec, i));
        }
    }
    std::string out = thousands ? GroupThousands(whole) : whole;
    if (decimals > 0) {
        out.push_back('.');
        for (int i = 0; i < decimals; ++i) {
            out.push_back(DigitAt(rec, rec.Exponent + i));
        }
    }
    return out;
}

std::string ExponentText(int exponent, int minDigits, bool alwaysSign) {
    std::string out = "E";
    if (exponent < 0) {
        out.push_back('-');
    } else if (alwaysSign) {
        out.push_back('+');
    }
    std::string digits = std::to_string(std::abs(exponent));
    if (static_cast<int>(digits.size()) < minDigits) {
        digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
    }
    return out + digits;
}

std::string GeneralBody(const TFloatRec& rec, int precision) {
    if (rec.Digits.empty()) {
        return "0";
    }
    const int count = static_cast<int>(rec.Digits.size());
    // With precision 15, 1E20 (exponent 21) gives "1E20" and 0.00001 (exponent -4) gives "1E-5".
    // 0.0001 (exponent -3) stays "0.0001".
    if (rec.Exponent > precision || rec.Exponent < -3) {
        std::string out(1, rec.Digits[0]);
        if (count > 1) {
            out += "." + rec.Digits.substr(1);
        }
        return out + ExponentText(rec.Exponent - 1, 0, false);
    }
    std::string out;
    if (rec.Exponent <= 0) {
        // Exponent -2 means two zeros after the point, so digits "5" give "0.005".
        out = "0." + std::string(static_cast<size_t>(-rec.Exponent), '0') + rec.Digits;
    } else {
        for (int i = 0; i < rec.Exponent; ++i) {
            out.push_back(DigitAt(rec, i));
        }
        if (count > rec.Exponent) {
            out += "." + rec.Digits.substr(static_cast<size_t>(rec.Exponent));
        }
    }
    return out;
}

std::string Signed(const TFloatRec& rec, const std::string& body) {
    return rec.Negative ? "-" + body : body;
}

} // namespace

TFloatRec FloatToDecimal(double value, int precision, int decimals) {
    TFloatRec rec = Expand(value);
    if (rec.Nan || rec.Infinite || rec.Digits.empty()) {
        return rec;
    }
    precision = std::clamp(precision, 1, kExpandedDigits);
    // This is the number of significant digits allowed by the decimal limit: 1234.5 at 2 decimals
    // keeps 4 + 2 = 6. A double's exponent never gets low enough for kAllDecimals to make this the
    // smaller bound.
    const int byDecimals = rec.Exponent + decimals;
    RoundAt(rec, std::min(precision, byDecimals));
    return rec;
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    precision = std::clamp(precision, 1, kExpandedDigits);
    constexpr int kAllDecimals = 9999;
    switch (format) {
    case ffExponent: {
        TFloatRec rec = FloatToDecimal(value, precision, kAllDecimals);
        if (rec.Nan || rec.Infinite) {
            return Special(rec);
        }
        // Missing digits pad with zeros, so 1.2345 at precision 15 prints as 1.23450000000000.
        std::string body(1, DigitAt(rec, 0));
        body.push_back('.');
        for (int i = 1; i < precision; ++i) {
            body.push_back(DigitAt(rec, i));
        }
        // Zero has no digits and prints exponent 0.
        const int exponent = rec.Digits.empty() ? 0 : rec.Exponent - 1;
        return Signed(rec, body + ExponentText(exponent, std::clamp(digits, 0, 4), true));
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
        digits = std::clamp(digits, 0, 18);
        TFloatRec rec = FloatToDecimal(value, precision, digits);
        if (rec.Nan || rec.Infinite) {
            return Special(rec);
        }
        // Values too large for a fixed layout at this precision fall back to the general form.
        // Format passes precision 18, so through Format only values of 1E18 and above take this
        // path.
        if (rec.Exponent > precision) {
            return Signed(rec, GeneralBody(rec, precision));
        }
        const std::string body = FixedBody(rec, digits, format != ffFixed);
        if (format == ffCurrency) {
            // A negative currency value is put in parentheses instead of taking a minus sign.
            return rec.Negative ? "($" + body + ")" : "$" + body;
        }
        return Signed(rec, body);
    }
    case ffGeneral:
    default: {
        TFloatRec rec = FloatToDecimal(value, precision, kAllDecimals);
        if (rec.Nan || rec.Infinite) {
            return Special(rec);
        }
        return Signed(rec, GeneralBody(rec, precision));
    }
    }
}

std::string FloatToStr(double value) {
    return FloatToStrF(value, ffGeneral, 15, 0);
}
