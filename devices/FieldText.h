#pragma once

#include <cstdint>

// Number reading for received message fields: no allocation, no locale.
// Each returns false for text that is not wholly the number asked for (blanks
// around it are allowed) or a value outside the range of the destination.
namespace FieldText {

bool ReadInt32(const char* text, int32_t& value);
bool ReadHex32(const char* text, uint32_t& value);
// Both '.' and ',' are taken as the decimal point; an exponent is allowed.
bool ReadReal(const char* text, double& value);

} // namespace FieldText
