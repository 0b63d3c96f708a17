/*
 * Converts and compares TVariant values, and turns numbers into text and back. Each As* method
 * switches on the held kind. Text is trimmed of spaces and tabs and parsed by TextToFloat or
 * TextToInt64. A blank text reads as zero or false, and any other text that fails to parse goes to
 * DatabaseError. FloatToText prints reals for AsString and for error messages, and Compare orders
 * mixed kinds through AsString, AsInt64 and AsFloat.
 */
#include "platform/data/TVariant.h"

#include "platform/data/EDatabaseError.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Strips only spaces and tabs from both ends. A text made of nothing else, such as " \t ", becomes
// empty, and callers treat that as blank.
std::string TrimBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string FloatToText(double value) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "INF" : "-INF";
    }
    char buffer[40];
    // 15 significant digits as the framework prints, more only when needed to read back.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    // When 15 digits lose the value, 17 always suffice for a double. For example, 0.1 reads back
    // at 15 digits and stays "0.1".
    if (std::strtod(buffer, nullptr) != value) {
        std::snprintf(buffer, sizeof buffer, "%.17G", value);
    }
    std::string text(buffer);
    size_t e = text.find('E');
    if (e != std::string::npos) {
        // "1E+20" -> "1E20", "1E-07" -> "1E-7"
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            exponent.erase(0, 1);
        }
        // Drops the exponent's leading zeros, and the min keeps its last digit: "07" becomes "7"
        // and "20" stays.
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        text = mantissa + "E" + (negative ? "-" : "") + exponent;
    }
    return text;
}

bool TextToFloat(const std::string& text, double& value) {
    std::string trimmed = TrimBlanks(text);
    if (trimmed.empty()) {
        return false;
    }
    const char* begin = trimmed.c_str();
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(begin, &end);
    // Rejects text holding no number, text with trailing characters such as "1.5x", and values
    // that strtod flags as out of range.
    if (end == begin || *end != '\0' || errno == ERANGE) {
        return false;
    }
    value = parsed;
    return true;
}

bool TextToInt64(const std::string& text, int64_t& value) {
    std::string trimmed = TrimBlanks(text);
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    // from_chars takes no leading '+', so one is skipped here. The begin != end test then rejects
    // an empty text or a lone "+", and a number out of int64 range fails through ec.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}

bool TVariant::AsBoolean() const {
    switch (GetKind()) {
    case Kind::Null:
        return false;
    case Kind::Boolean:
        return std::get<bool>(value_);
    case Kind::Integer:
        return std::get<int64_t>(value_) != 0;
    case Kind::Float:
        return std::get<double>(value_) != 0.0;
    case Kind::String: {
        std::string text = TrimBlanks(std::get<std::string>(value_));
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // The text was upper-cased first, so "yes", "Y" and " true " all count as true.
        if (text == "TRUE" || text == "T" || text == "YES" || text == "Y" || text == "1") {
            return true;
        }
        if (text == "FALSE" || text == "F" || text == "NO" || text == "N" || text == "0" ||
            text.empty()) {
            return false;
        }
        DatabaseError("'" + std::get<std::string>(value_) + "' is not a valid boolean value");
    }
    }
    return false;
}

int64_t TVariant::AsInt64() const {
    switch (GetKind()) {
    case Kind::Null:
        return 0;
    case Kind::Boolean:
        return std::get<bool>(value_) ? 1 : 0;
    case Kind::Integer:
        return std::get<int64_t>(value_);
    case Kind::Float: {
        double v = std::get<double>(value_);
        // The negated test also catches NaN. The bound keeps the value inside the int64 range
        // before it is rounded.
        if (!(v >= -9.2e18 && v <= 9.2e18)) {
            DatabaseError("Value " + FloatToText(v) + " is out of integer range");
        }
        // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<int64_t>(std::llround(v));
    }
    case Kind::String: {
        int64_t parsed = 0;
        if (TextToInt64(std::get<std::string>(value_), parsed)) {
            return parsed;
        }
        // Only a blank text reads as 0. Both "abc" and "1.5" end in DatabaseError, because
        // from_chars stops at the '.' and leaves ptr short of end.
        if (TrimBlanks(std::get<std::string>(value_)).empty()) {
            return 0;
        }
        DatabaseError("'" + std::get<std::string>(value_) + "' is not a valid integer value");
    }
    }
    return 0;
}

int TVariant::AsInteger() const {
    int64_t v = AsInt64();
    // Narrows through AsInt64, so the text "3000000000" parses there but is refused here.
    if (v < INT32_MIN || v > INT32_MAX) {
        DatabaseError("Value " + std::to_string(v) + " is out of integer range");
    }
    return static_cast<int>(v);
}

double TVariant::AsFloat() const {
    switch (GetKind()) {
    case Kind::Null:
        return 0.0;
    case Kind::Boolean:
        return std::get<bool>(value_) ? 1.0 : 0.0;
    case Kind::Integer:
        return static_cast<double>(std::get<int64_t>(value_));
    case Kind::Float:
        return std::get<double>(value_);
    case Kind::String: {
        double parsed = 0;
        if (TextToFloat(std::get<std::string>(value_), parsed)) {
            return parsed;
        }
        if (TrimBlanks(std::get<std::string>(value_)).empty()) {
            return 0.0;
        }
        DatabaseError("'" + std::get<std::string>(value_) +
                      "' is not a valid floating point value");
    }
    }
    return 0.0;
}

std::string TVariant::AsString() const {
    switch (GetKind()) {
    case Kind::Null:
        return {};
    case Kind::Boolean:
        return std::get<bool>(value_) ? "True" : "False";
    case Kind::Integer:
        return std::to_string(std::get<int64_t>(value_));
    case Kind::Float:
        return FloatToText(std::get<double>(value_));
    case Kind::String:
        return std::get<std::string>(value_);
    }
    return {};
}

// Nulls sort first and equal each other. Two texts compare by bytes. A text against a number
// compares their AsString forms, so 10 against "9" gives -1, because "10" sorts before "9".
// Booleans and integers compare as int64, with true as 1, and a real on either side makes both
// sides doubles.
int TVariant::Compare(const TVariant& a, const TVariant& b) {
    if (a.IsNull() || b.IsNull()) {
        return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
    }
    bool aText = a.GetKind() == Kind::String;
    bool bText = b.GetKind() == Kind::String;
    if (aText && bText) {
        int c = std::get<std::string>(a.value_).compare(std::get<std::string>(b.value_));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (aText || bText) {
        int c = a.AsString().compare(b.AsString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.GetKind() != Kind::Float && b.GetKind() != Kind::Float) {
        int64_t x = a.AsInt64();
        int64_t y = b.AsInt64();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    double x = a.AsFloat();
    double y = b.AsFloat();
    return x < y ? -1 : (x > y ? 1 : 0);
}
