#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"

#include <cstdint>
#include <string>
#include <string_view>

// Text measures and the text forms of BLOB literals.

// Bytes a text of the advanced type takes without its terminator: twice the
// character count for the wide types (WideChar, WideString, WideMemo).
int32_t GetStringDataSize(std::string_view text, int advancedType);

// The bytes as MIME Base64 text.
std::string EncodeMIME64(const void* buffer, int32_t size);
// A new block with the bytes of a hexadecimal or Base64 text; no block when
// the result is empty. Text the format refuses raises EStringFormat.
TQLMMemoryBlock DecodeHexToBuffer(const std::string& text);
TQLMMemoryBlock DecodeMIME64ToBuffer(const std::string& text);
