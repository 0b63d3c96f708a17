#pragma once

#include "platform/rtl/EConvertError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// One argument of Format, as the original's "array of const" carried it.
struct TVarRec {
    enum TKind { vtInteger, vtInt64, vtExtended, vtString, vtChar, vtPointer, vtBoolean };

    TKind Kind = vtInteger;
    int64_t Int = 0;       // vtInteger (32-bit value), vtInt64, vtBoolean
    uint64_t Unsigned = 0; // vtInt64 holding an unsigned value above INT64_MAX
    bool IsUnsigned = false;
    double Float = 0.0;
    std::string Text; // vtString, vtChar
    const void* Pointer = nullptr;

    TVarRec(bool v) : Kind(vtBoolean), Int(v) {}
    TVarRec(char v) : Kind(vtChar), Text(1, v) {}
    TVarRec(double v) : Kind(vtExtended), Float(v) {}
    TVarRec(float v) : Kind(vtExtended), Float(v) {}
    TVarRec(long double v) : Kind(vtExtended), Float(static_cast<double>(v)) {}
    TVarRec(const char* v) : Kind(vtString), Text(v != nullptr ? v : "") {}
    TVarRec(char* v) : TVarRec(static_cast<const char*>(v)) {}
    TVarRec(std::string v) : Kind(vtString), Text(std::move(v)) {}
    TVarRec(std::string_view v) : Kind(vtString), Text(v) {}
    // UTF-16 text is carried as Windows-1252 bytes, like every other string.
    TVarRec(const std::u16string& v);
    TVarRec(std::nullptr_t) : Kind(vtPointer) {}

    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        TVarRec(T v) {
        if constexpr (std::is_signed_v<T>) {
            Kind = sizeof(T) <= 4 ? vtInteger : vtInt64;
            Int = v;
        } else if (sizeof(T) < 4 || static_cast<uint64_t>(v) <= INT32_MAX) {
            Kind = vtInteger;
            Int = static_cast<int64_t>(v);
        } else {
            Kind = vtInt64;
            Unsigned = static_cast<uint64_t>(v);
            Int = static_cast<int64_t>(Unsigned);
            IsUnsigned = true;
        }
    }

    template <class T>
    requires std::is_enum_v<T> TVarRec(T v) : TVarRec(static_cast<std::underlying_type_t<T>>(v)) {}

    template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>) TVarRec(T* p)
        : Kind(vtPointer), Pointer(p) {}
};

// The original's Format: "%" [index ":"] ["-"] [width] ["." precision] type, where
// width and precision may be "*" (taken from the next argument) and index picks the
// argument (later ones follow it). Types are case-insensitive:
//   d  signed integer; precision = minimum digits, zero-padded ("%.5d" -> "00042")
//   u  unsigned integer (a negative 32-bit value reads as its 32-bit pattern)
//   x  upper-case hexadecimal; precision = minimum digits
//   e  scientific, precision = significant digits (default 15): "1.23450000000000E+003"
//   f  fixed, precision = decimals (default 2); g general (default 15 digits);
//   n  fixed with thousands separators; m money ("$1,234.50")
//   s  text; precision cuts it ("%.200s"); p pointer as at least 8 upper-case hex digits
// Width pads with blanks on the left ("-" pads on the right). As an extension for C
// habits, a width written with a leading zero ("%08x") pads numbers with zeros.
// Rounding of e/f/g/n/m is half away from zero. Raises EConvertError on a malformed
// format, a missing argument or an argument of the wrong type.
std::string FormatArgs(std::string_view format, const std::vector<TVarRec>& args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
    return FormatArgs(format, std::vector<TVarRec>{TVarRec(args)...});
}
