/*
 * Hexadecimal format that overrides only encoding, to write lower-case digits, and its identity
 * (format name, ID and class name); decoding and everything else come from TStringFormat_HEX.
 */
#pragma once

#include "dbengine/base/TStringFormat_HEX.h"

// Hexadecimal written with lower-case digits; decodes like TStringFormat_HEX.
class TStringFormat_HEXL : public TStringFormat_HEX {
public:
    std::string EncodeTo(const char* bytes, std::size_t length) const override;
    std::string GetFormatName() const override { return "Hexadecimal lowercase"; }
    int GetFormatID() const override { return 1016; }
    std::string ClassName() const override { return "TStringFormat_HEXL"; }
};
