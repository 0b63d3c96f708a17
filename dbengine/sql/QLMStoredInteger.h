#pragma once

#include <cstdint>

class TQLMVariant;

// The value of a variant of an integer type read as it is stored, widened
// to 64 bits as the variant's own conversion does, without the conversion's
// buffers. False (and nothing read) for a null value or another type.
bool ReadStoredInteger(const TQLMVariant& value, int64_t& result);
