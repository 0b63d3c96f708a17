#pragma once

#include <string>

// Number to text the way the original class library prints it: the value is first
// expanded to 18 significant decimal digits, then rounded half away from zero at the
// requested place. '.' is the decimal separator and ',' the thousands separator
// everywhere; these texts go into files and logs and must not follow the locale.

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The general form with 15 significant digits: "0.1", "123.456", "1E20", "1.5E-10".
std::string FloatToStr(double value);

// Precision: significant digits (1..18). Digits: ffFixed/ffNumber/ffCurrency digits after
// the point; ffExponent minimum exponent digits (0..4); ignored by ffGeneral.
// ffExponent: "1.23450000000000E+003"; ffNumber: "1,234.50"; ffCurrency: "$1,234.50",
// negative "($1,234.50)". NaN and infinities print as "NAN", "INF", "-INF".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);

// The decimal expansion behind the texts above, for callers that lay digits out
// themselves. Value = 0.Digits x 10^Exponent; Digits has no trailing zeros and is
// empty for zero.
struct TFloatRec {
    bool Negative = false;
    bool Nan = false;
    bool Infinite = false;
    int Exponent = 0;
    std::string Digits;
};

// Rounds to at most `precision` significant digits and at most `decimals` digits
// after the decimal point (half away from zero).
TFloatRec FloatToDecimal(double value, int precision, int decimals);
