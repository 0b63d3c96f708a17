#pragma once

#include "platform/rtl/EConvertError.h"

#include <cstdint>
#include <string>
#include <string_view>

// String helpers with the original class library's behaviour. Case mapping here is
// ASCII-only and independent of the process locale.

std::string IntToStr(int64_t value);
// Upper-case hexadecimal, zero-padded to at least `digits`; negative values print their
// 64-bit pattern.
std::string IntToHex(int64_t value, int digits);

// Decimal with optional sign, or hexadecimal written "$1F" or "0x1F"; leading blanks are
// skipped, nothing may follow. Raise EConvertError "'<text>' is not a valid integer
// value" on bad text or a value outside the type's range.
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);
int64_t StrToInt64Def(std::string_view text, int64_t fallback);
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);

// '.' is the decimal separator; blanks around the number are allowed; exponent "E"
// optional. Raise EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text);
double StrToFloatDef(std::string_view text, double fallback);
bool TryStrToFloat(std::string_view text, double& value);

// Trim removes leading and trailing characters up to and including the blank (control
// characters too), as the original does.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Compares ignoring ASCII case: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
