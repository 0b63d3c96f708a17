/*
 * Holds query parameters and reads their names out of SQL text. Each parameter carries a framework
 * value, an optional engine value that takes precedence, a type and a bound flag; SetValue and
 * SetEngineValue each drop the other kind's value or mark the parameter bound. The list keeps
 * insertion order and finds names without regard to case through SameText. ParseNames gives names
 * in first-seen order, AssignValues carries values across a rebuilt list, and SameValues decides
 * whether two lists hold equal values.
 */
#include "dbengine/access/TQLMQueryParams.h"

#include "platform/data/EDatabaseError.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <cstring>

namespace {

TFieldType TypeOfValue(const TVariant& value) {
    switch (value.GetKind()) {
    case TVariant::Kind::Boolean:
        return ftBoolean;
    case TVariant::Kind::Integer:
        return ftInteger;
    case TVariant::Kind::Float:
        return ftFloat;
    case TVariant::Kind::String:
        return ftString;
    default:
        return ftUnknown;
    }
}

// Where a parameter name ends: the characters that end a word for the SQL
// lexer, so that both read the same names.
bool EndsName(char c) {
    // ":" is itself an ending character, so ":a:b" reads two names, a and b, and ":a.b" reads only
    // a.
    return c == '\0' || std::strchr(" \t\r\n><=(),/*:|.+-;'\"[]", c) != nullptr;
}

} // namespace

// ---------------------------------------------------------------- TQLMQueryParam

void TQLMQueryParam::SetValue(const TVariant& value) {
    value_ = value;
    engineValue_.reset();
    // The type follows the first value only: once an integer has set ftInteger, a later string
    // keeps ftInteger.
    if (dataType_ == ftUnknown)
        dataType_ = TypeOfValue(value);
    bound_ = true;
}

bool TQLMQueryParam::IsNull() const {
    // An engine value, when present, decides nullness even if the framework value holds something.
    return engineValue_ ? engineValue_->IsNull() : value_.IsNull();
}

void TQLMQueryParam::SetEngineValue(const TQLMVariant& value) {
    // The parameter owns a new TQLMVariant of its own, held through the unique_ptr.
    engineValue_ = std::make_unique<TQLMVariant>();
    engineValue_->Assign(value, true);
    bound_ = true;
}

void TQLMQueryParam::AssignValue(const TQLMQueryParam& source) {
    dataType_ = source.dataType_;
    value_ = source.value_;
    bound_ = source.bound_;
    // Reset first so that a source without an engine value leaves none here; a source with one
    // always leaves this parameter bound, because SetEngineValue sets bound_.
    engineValue_.reset();
    if (source.engineValue_)
        SetEngineValue(*source.engineValue_);
}

bool TQLMQueryParam::SameValue(const TQLMQueryParam& other) const {
    // Kinds are compared apart from ==, so values of different kinds never count as equal, and one
    // side having an engine value while the other has none is a difference.
    if (name_ != other.name_ || dataType_ != other.dataType_ ||
        value_.GetKind() != other.value_.GetKind() || !(value_ == other.value_) ||
        !engineValue_ != !other.engineValue_)
        return false;
    if (!engineValue_)
        return true;
    const TQLMVariant& a = *engineValue_;
    const TQLMVariant& b = *other.engineValue_;
    if (a.DataType() != b.DataType() || a.IsNull() != b.IsNull())
        return false;
    // Two nulls of the same type match whatever their data; otherwise equal sizes and equal bytes
    // are needed.
    return a.IsNull() || (a.DataSize() == b.DataSize() &&
                          std::memcmp(a.Data(), b.Data(), static_cast<size_t>(a.DataSize())) == 0);
}

// ---------------------------------------------------------------- TQLMQueryParams

TQLMQueryParam& TQLMQueryParams::Add(const std::string& name) {
    // Names are not checked for duplicates here; the names from ParseNames are already unique.
    items_.push_back(std::make_unique<TQLMQueryParam>(name));
    return *items_.back();
}

TQLMQueryParam* TQLMQueryParams::FindParam(const std::string& name) const {
    // The first match wins, without regard to case: with "Id" and "ID" both listed,
    // FindParam("id") gives the earlier.
    for (const auto& item : items_)
        if (SameText(item->Name(), name))
            return item.get();
    return nullptr;
}

TQLMQueryParam& TQLMQueryParams::ParamByName(const std::string& name) const {
    TQLMQueryParam* param = FindParam(name);
    if (param == nullptr)
        DatabaseError("Parameter '" + name + "' not found");
    return *param;
}

void TQLMQueryParams::AssignValues(const TQLMQueryParams& source) {
    // Only parameters of this list take values: source entries with no match are ignored, and
    // entries here with no match keep their own.
    for (const auto& item : items_)
        if (const TQLMQueryParam* old = source.FindParam(item->Name()))
            item->AssignValue(*old);
}

void TQLMQueryParams::Assign(const TQLMQueryParams& source) {
    // Assigning a list to itself would clear the source in the middle of copying it, so it does
    // nothing.
    if (&source == this)
        return;
    items_.clear();
    for (const auto& item : source.items_)
        Add(item->Name()).AssignValue(*item);
}

bool TQLMQueryParams::SameValues(const TQLMQueryParams& other) const {
    // The four-iterator std::equal also requires equal counts and compares by position, so the
    // same parameters in another order differ.
    return std::equal(items_.begin(), items_.end(), other.items_.begin(), other.items_.end(),
                      [](const auto& a, const auto& b) { return a->SameValue(*b); });
}

std::vector<std::string> TQLMQueryParams::ParseNames(const std::string& sql) {
    std::vector<std::string> names;
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        // Quoted text and bracketed identifiers are skipped whole, so "':x'" gives no name; one
        // left unclosed ends the scan.
        if (c == '\'' || c == '"' || c == '[') {
            const char closing = c == '[' ? ']' : c;
            const size_t end = sql.find(closing, i + 1);
            i = end == std::string::npos ? n : end + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const size_t end = sql.find('\n', i);
            i = end == std::string::npos ? n : end + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            i += 2;
        } else if (c == ':') {
            size_t end = i + 1;
            while (end < n && !EndsName(sql[end]))
                ++end;
            std::string name = sql.substr(i + 1, end - i - 1);
            const bool known = std::any_of(names.begin(), names.end(),
                                           [&](const std::string& s) { return SameText(s, name); });
            // A ":" directly followed by an ending character, as in ":)", gives an empty name that
            // is dropped; a repeat such as ":ID ... :id" keeps only the first, ID.
            if (!name.empty() && !known)
                names.push_back(std::move(name));
            i = end;
        } else {
            ++i;
        }
    }
    return names;
}
