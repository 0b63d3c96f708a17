#pragma once

#include <cstdint>
#include <string>
#include <variant>

// A program variable that a setting is read into or written from. The type
// code of the setting says how the variable is stored: 1 text and 10 icon
// (bytes) need a std::string, 2 real and 4 date-time a double, 3 an int32_t,
// 7 a bool.
class TSettingRef {
public:
    TSettingRef() = default;
    TSettingRef(std::string* text) : Target(text) {}
    TSettingRef(double* real) : Target(real) {}
    TSettingRef(int32_t* integer) : Target(integer) {}
    TSettingRef(bool* flag) : Target(flag) {}

    bool IsNone() const { return std::holds_alternative<std::monostate>(Target); }
    template <class T>
    T* As() const {
        auto* p = std::get_if<T*>(&Target);
        return p != nullptr ? *p : nullptr;
    }

private:
    std::variant<std::monostate, std::string*, double*, int32_t*, bool*> Target;
};

// Setting type codes.
enum : uint8_t {
    stText = 1,
    stReal = 2,
    stInteger = 3,
    stDateTime = 4,
    stObject = 5,    // held in memory only, never stored
    stObjectRef = 6, // held in memory only, reads as none
    stBoolean = 7,
    stIcon = 10,
};
