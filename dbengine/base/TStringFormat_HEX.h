#pragma once

#include "dbengine/base/TStringFormat.h"

// Hexadecimal, upper-case digits. Decoding skips separators and restarts at the first
// "X" or "$" prefix marker, so "0x1F" and "$1F" both give the byte 1F.
class TStringFormat_HEX : public TStringFormat {
public:
    std::string DecodeFrom(const char* text, std::size_t length) const override;
    std::string EncodeTo(const char* bytes, std::size_t length) const override;
    std::string GetFormatName() const override { return "Hexadecimal"; }
    int GetFormatID() const override { return 16; }
    bool AcceptsInput(const char* input, std::size_t length, bool decoding) const override;
    std::string ClassName() const override { return "TStringFormat_HEX"; }
    virtual const std::string& GetAlphabet() const;
};
