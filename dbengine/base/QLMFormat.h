#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

// One argument of QLMFormat: an integer, a float, a text or a pointer, as the
// engine's messages pass them.
class TQLMFormatArg {
public:
    enum class Kind { Integer, Float, Text, Pointer };

    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) TQLMFormatArg(T value)
        : kind_(Kind::Integer), integer_(static_cast<int64_t>(value)) {}
    TQLMFormatArg(bool value) : kind_(Kind::Integer), integer_(value ? 1 : 0) {}
    TQLMFormatArg(double value) : kind_(Kind::Float), float_(value) {}
    TQLMFormatArg(float value) : kind_(Kind::Float), float_(value) {}
    TQLMFormatArg(const char* value) : kind_(Kind::Text), text_(value ? value : "") {}
    TQLMFormatArg(std::string_view value) : kind_(Kind::Text), text_(value) {}
    TQLMFormatArg(const std::string& value) : kind_(Kind::Text), text_(value) {}
    TQLMFormatArg(const void* value) : kind_(Kind::Pointer), pointer_(value) {}

    Kind GetKind() const noexcept { return kind_; }
    int64_t Integer() const noexcept { return integer_; }
    double Float() const noexcept { return float_; }
    std::string_view Text() const noexcept { return text_; }
    const void* Pointer() const noexcept { return pointer_; }

private:
    Kind kind_;
    int64_t integer_ = 0;
    double float_ = 0;
    std::string_view text_;
    const void* pointer_ = nullptr;
};

// Thrown by QLMFormat when the format and its arguments do not fit together.
class EQLMFormatError : public std::exception {
public:
    const char* what() const noexcept override { return "invalid format or argument"; }
};

// Formats engine messages with the Delphi-style directives they use:
// %d %u %x %X %s %f %e %g %n %m %p and %%, with optional index ("%1:s"),
// '-' flag, width and precision ("%5d" blank-pads, "%.5d" zero-pads,
// "%.200s" truncates); '*' takes width or precision from the arguments.
// A directive whose argument is missing or of the wrong kind throws
// EQLMFormatError; extra arguments are ignored.
std::string QLMFormat(std::string_view format, std::initializer_list<TQLMFormatArg> args);
