#pragma once

#include <cstdint>
#include <string>
#include <variant>

// A field value as the dataset framework hands it around: null, a Boolean, an
// integer, a real (date-times are reals: days since 30 Dec 1899) or a byte string
// (text in Windows-1252, or blob bytes).
class TVariant {
public:
    enum class Kind { Null, Boolean, Integer, Float, String };

    TVariant() = default;
    TVariant(bool value) : value_(value) {}
    TVariant(int value) : value_(static_cast<int64_t>(value)) {}
    TVariant(unsigned value) : value_(static_cast<int64_t>(value)) {}
    TVariant(long value) : value_(static_cast<int64_t>(value)) {}
    TVariant(long long value) : value_(static_cast<int64_t>(value)) {}
    TVariant(double value) : value_(value) {}
    TVariant(std::string value) : value_(std::move(value)) {}
    TVariant(const char* value) : value_(std::string(value)) {}

    Kind GetKind() const noexcept { return static_cast<Kind>(value_.index()); }
    bool IsNull() const noexcept { return GetKind() == Kind::Null; }

    // Conversions follow the framework: null gives 0, false or "", text is parsed
    // (a text that is no number raises EDatabaseError).
    bool AsBoolean() const;
    int64_t AsInt64() const;
    int AsInteger() const;
    double AsFloat() const;
    std::string AsString() const;

    // Orders null first, then by number when both are numeric/Boolean, else by bytes.
    static int Compare(const TVariant& a, const TVariant& b);
    bool operator==(const TVariant& other) const { return Compare(*this, other) == 0; }

private:
    std::variant<std::monostate, bool, int64_t, double, std::string> value_;
};

// Shortest decimal text that reads back as the same double ("1.5", "1E20", "-0.25").
std::string FloatToText(double value);
// Parses a decimal number with '.' as separator; false when the text is no number.
bool TextToFloat(const std::string& text, double& value);
bool TextToInt64(const std::string& text, int64_t& value);
