#pragma once

#include "dbengine/base/TStringFormat_UU.h"

// xxencode: the line layout of uuencode over an alphabet of letters, digits, "+"
// and "-" that survives mail gateways which mangle punctuation.
class TStringFormat_XX : public TStringFormat_UU {
public:
    std::string GetFormatName() const override { return "XX Coding"; }
    int GetFormatID() const override { return 2064; }
    std::string ClassName() const override { return "TStringFormat_XX"; }
    const std::string& GetAlphabet() const override;
};
