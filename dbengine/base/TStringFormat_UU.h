#pragma once

#include "dbengine/base/TStringFormat_MIME64.h"

// uuencode's body lines: each line starts with its byte count (at most 45) as one
// character, then four characters per three bytes, ending in LF; a line of count
// zero ends the text. The alphabet's first 64 characters give the six-bit values
// ("`" stands for zero as the common tools write it; a space is read as zero too).
// The "begin"/"end" lines of a whole uuencoded file are the caller's.
class TStringFormat_UU : public TStringFormat_MIME64 {
public:
    std::string DecodeFrom(const char* text, std::size_t length) const override;
    std::string EncodeTo(const char* bytes, std::size_t length) const override;
    std::string GetFormatName() const override { return "UU Coding"; }
    int GetFormatID() const override { return 1064; }
    std::string ClassName() const override { return "TStringFormat_UU"; }
    const std::string& GetAlphabet() const override;

    static constexpr std::size_t BytesPerLine = 45;
};
