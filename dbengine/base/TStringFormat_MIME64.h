/*
 * Declares Base64 on top of TStringFormat_HEX, replacing both coding directions and adding an
 * overridable alphabet that TStringFormat_UU replaces in turn.
 */
#pragma once

#include "dbengine/base/TStringFormat_HEX.h"

// Base64 (RFC 2045 alphabet, "=" padding, no line breaks); the default text format.
class TStringFormat_MIME64 : public TStringFormat_HEX {
public:
    std::string DecodeFrom(const char* text, std::size_t length) const override;
    std::string EncodeTo(const char* bytes, std::size_t length) const override;
    std::string GetFormatName() const override { return "MIME Base 64"; }
    int GetFormatID() const override { return 4196; }
    std::string ClassName() const override { return "TStringFormat_MIME64"; }
    const std::string& GetAlphabet() const override;
};
