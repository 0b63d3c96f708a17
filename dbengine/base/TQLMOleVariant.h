#pragma once

#include <cstdint>
#include <string>
#include <variant>

// A value of the dataset framework's variant type, as it reaches the engine
// through parameters and field values: a kind code (the framework's own
// numbers) and the value.
class TQLMOleVariant {
public:
    static constexpr uint16_t varEmpty = 0;
    static constexpr uint16_t varNull = 1;
    static constexpr uint16_t varSmallint = 2;
    static constexpr uint16_t varInteger = 3;
    static constexpr uint16_t varSingle = 4;
    static constexpr uint16_t varDouble = 5;
    static constexpr uint16_t varCurrency = 6;
    static constexpr uint16_t varDate = 7;
    static constexpr uint16_t varOleStr = 8;
    static constexpr uint16_t varBoolean = 11;
    static constexpr uint16_t varShortInt = 16;
    static constexpr uint16_t varByte = 17;
    static constexpr uint16_t varWord = 18;
    static constexpr uint16_t varLongWord = 19;
    static constexpr uint16_t varInt64 = 20;
    // 8-bit string kinds are 256-287.
    static constexpr uint16_t varString = 256;

    using TValue = std::variant<std::monostate, int64_t, double, bool, std::string, std::u16string>;

    TQLMOleVariant() = default;
    TQLMOleVariant(uint16_t kind, TValue value) : kind_(kind), value_(std::move(value)) {}

    static TQLMOleVariant Null() { return {varNull, {}}; }

    uint16_t Kind() const noexcept { return kind_; }
    bool IsNull() const noexcept { return kind_ == varNull; }
    // The value by kind: integers, floats (also dates and currency), Boolean, texts.
    int64_t AsInteger() const { return std::get<int64_t>(value_); }
    double AsDouble() const { return std::get<double>(value_); }
    bool AsBoolean() const { return std::get<bool>(value_); }
    const std::string& AsString() const { return std::get<std::string>(value_); }
    const std::u16string& AsWideString() const { return std::get<std::u16string>(value_); }

private:
    uint16_t kind_ = varEmpty;
    TValue value_;
};
