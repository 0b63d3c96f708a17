#pragma once

#include "platform/rtl/TDateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Kinds of the format words; dfwLiteral is text copied as it stands.
enum TDateFormatType : uint8_t {
    dfwYYYY,
    dfwYY,
    dfwYEAR,
    dfwQ,
    dfwMONTH,
    dfwMON,
    dfwMM,
    dfwM,
    dfwRM,
    dfwDDD,
    dfwDD,
    dfwDAY,
    dfwDY,
    dfwDW,
    dfwD,
    dfwHH12,
    dfwHH24,
    dfwHH,
    dfwH12,
    dfwH24,
    dfwH,
    dfwNN,
    dfwN,
    dfwSS,
    dfwS,
    dfwZZZ,
    dfwZ,
    dfwAMPM,
    dfwLiteral,
};

// The format words ("YYYY" .. "AMPM"), indexed by TDateFormatType.
extern const char* const DateFormatWords[dfwLiteral];

struct TDateFormatToken {
    uint8_t Kind = dfwLiteral; // a TDateFormatType
    std::string Text;          // the word as written in the format, or the literal text
};

// Turns date-times into text and back by a format of words such as
// "YYYY-MM-DD HH24:NN:SS" (the TOSTRING and TODATE functions of SQL). Words
// are matched case-insensitively, longest first, so "HH24" is one word and
// "MONTH" wins over "MON" and "M"; text in single or double quotes and any
// other character is copied as it stands. Month and day names are the
// runtime library's (FormatDateTime "mmmm", "mmm", "dddd", "ddd").
//
// Parse reads back whatever Format writes: numbers, Roman months, month and
// day names, AM/PM. Literal text is passed over by its length without being
// compared. A text that gives no year, month or day (or gives all three as
// zero) is a pure time on 30 Dec 1899; a date with a year but no month or no
// day takes the first month or day. Bad numbers and dates outside the
// calendar raise EConvertError; a bad AM/PM word raises EQLMException 30129.
class TDateFormater {
public:
    explicit TDateFormater(std::string_view format);

    void Format(std::string& text, TDateTime value) const;
    TDateTime Parse(std::string_view text) const;
    // The longest text Format can write: the sum of the words' widths.
    int GetMaxLength() const;

    const std::vector<TDateFormatToken>& Tokens() const noexcept { return tokens_; }

private:
    void CompileFormat(std::string_view format);

    std::vector<TDateFormatToken> tokens_;
};
