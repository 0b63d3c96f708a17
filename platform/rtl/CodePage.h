#pragma once

#include <string>
#include <string_view>

// Text in tables and files is Windows-1252 bytes; the GUI and the console speak UTF-8
// and wide strings are UTF-16. These convert at that boundary.
//
// The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// control characters of the same value, as Windows does, so every byte string survives
// a round trip. Characters Windows-1252 cannot hold become '?'; malformed UTF-8 or
// UTF-16 input becomes U+FFFD (or '?' when the target is Windows-1252).

std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
