#include "dbengine/sql/TQLMExprNodeStringFunction.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/sql/QLMExprOperators.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace {

template <class Char>
bool IsBlank(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c) <= ' ';
}

// The engine's case mapping run backwards: the small letter whose capital
// is `c`, or `c` itself.
char16_t LowerChar(char16_t c) {
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> lower(0x10000);
        for (uint32_t i = 0; i < lower.size(); ++i)
            lower[i] = static_cast<char16_t>(i);
        for (uint32_t i = 0; i < lower.size(); ++i) {
            const auto small = static_cast<char16_t>(i);
            const char16_t capital = TQLMCollation::UpperChar(small);
            if (capital == small)
                continue;
            // Where several small letters share a capital, the usual pair
            // (a-z style, or neighbours) wins.
            const bool usualPair = small - capital == 0x20 || small - capital == 1;
            if (lower[capital] == capital || usualPair)
                lower[capital] = small;
        }
        return lower;
    }();
    return table[c];
}

template <class Char>
Char LowerOf(Char c) {
    if constexpr (sizeof(Char) == 2) {
        return LowerChar(c);
    } else {
        // A small letter that plain text cannot hold leaves the capital as it is.
        const auto byte = static_cast<uint8_t>(c);
        const char16_t small = LowerChar(TQLMCollation::AnsiToUnicode(byte));
        const uint8_t narrow = TQLMCollation::UnicodeToAnsi(small);
        return static_cast<Char>(TQLMCollation::AnsiToUnicode(narrow) == small ? narrow : byte);
    }
}

template <class Char>
Char UpperOf(Char c) {
    if constexpr (sizeof(Char) == 2)
        return TQLMCollation::UpperChar(c);
    else
        return static_cast<Char>(TQLMCollation::UpperChar(static_cast<uint8_t>(c)));
}

template <class Text>
Text TrimText(const Text& text, bool left, bool right) {
    size_t begin = 0;
    size_t end = text.size();
    while (left && begin < end && IsBlank(text[begin]))
        ++begin;
    while (right && end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Stores text in `result` as a value of `type` (which holds text of the
// same kind); an empty text leaves a null of that type. A memo's size
// counts no terminator, as that of a memo read from its column: every byte
// of a memo is one of its value.
void SetText(TQLMVariant& result, int type, const std::string& text) {
    result.Clear(type);
    const size_t terminator = type == bftMemo ? 0 : 1;
    if (!text.empty())
        result.SetBuffer(text.c_str(), static_cast<int32_t>(text.size() + terminator), type, true);
}

void SetText(TQLMVariant& result, int type, const std::u16string& text) {
    result.Clear(type);
    if (!text.empty())
        result.SetBuffer(text.c_str(), static_cast<int32_t>((text.size() + 1) * 2), type, true);
}

int32_t CharacterCount(const TQLMVariant& value) {
    return static_cast<int32_t>(IsWideBaseFieldType(value.DataType())
                                    ? value.GetAsWideString().size()
                                    : value.GetAsString().size());
}

// The value as text: text types as they are, anything else as plain text.
void ReadAsText(TQLMVariant& copy, const TQLMVariant& value) {
    copy.Assign(value, true);
    if (!copy.IsStringType())
        copy.CastTo(bftString);
}

} // namespace

TQLMVariant& TQLMExprNodeStringFunction::GetValue() {
    switch (op_) {
    case eoConcat:
        Concatenate();
        break;
    case eoUpper:
    case eoLower:
    case eoTrim:
    case eoLTrim:
    case eoRTrim:
        ChangeText();
        break;
    case eoLength:
        Length();
        break;
    case eoPos:
        Position();
        break;
    case eoSubstring:
        Substring();
        break;
    default:
        throw EQLMException::CreateFmt(30396, "Unknown operator: '%s'", {ExprOperatorName(op_)});
    }
    return result_;
}

void TQLMExprNodeStringFunction::Concatenate() {
    ReadAsText(result_, Child(0)->GetValue());
    for (int32_t i = 1; i < ChildCount(); ++i)
        result_.Add(Child(i)->GetValue());
}

template <class Text>
Text TQLMExprNodeStringFunction::ChangedText(Text text) const {
    switch (op_) {
    case eoUpper:
        for (auto& c : text)
            c = UpperOf(c);
        return text;
    case eoLower:
        for (auto& c : text)
            c = LowerOf(c);
        return text;
    default:
        return TrimText(text, op_ != eoRTrim, op_ != eoLTrim);
    }
}

void TQLMExprNodeStringFunction::ChangeText() {
    TQLMVariant text;
    ReadAsText(text, Child(0)->GetValue());
    const int type = text.DataType();
    if (text.IsNull())
        result_.Clear(type);
    else if (IsWideBaseFieldType(type))
        SetText(result_, type, ChangedText(text.GetAsWideString()));
    else
        SetText(result_, type, ChangedText(text.GetAsString()));
}

void TQLMExprNodeStringFunction::Length() {
    // A memo's length is not counted: LENGTH of a memo column is 0, as of a null.
    const int type = Child(0)->GetDataType();
    if (type == aftMemo || type == aftFormattedMemo || type == aftWideMemo) {
        result_.Clear(bftSignedInt32);
        result_.SetAsInteger(0);
        return;
    }
    TQLMVariant text;
    ReadAsText(text, Child(0)->GetValue());
    result_.Clear(bftSignedInt32);
    result_.SetAsInteger(text.IsNull() ? 0 : CharacterCount(text));
}

void TQLMExprNodeStringFunction::Position() {
    TQLMVariant needle;
    TQLMVariant haystack;
    ReadAsText(needle, Child(0)->GetValue());
    ReadAsText(haystack, Child(1)->GetValue());
    int32_t position = 0;
    if (!needle.IsNull() && !haystack.IsNull()) {
        // Searched in the second argument's kind of text.
        size_t found;
        if (IsWideBaseFieldType(haystack.DataType()))
            found = haystack.GetAsWideString().find(needle.GetAsWideString());
        else
            found = haystack.GetAsString().find(needle.GetAsString());
        position = found == std::string::npos ? 0 : static_cast<int32_t>(found) + 1;
    }
    result_.Clear(bftSignedInt32);
    result_.SetAsInteger(position);
}

namespace {

// Up to `count` characters from the 1-based position `start` on (a start
// below 1 counts as 1); all the rest without a count.
template <class Text>
Text Slice(const Text& text, int64_t start, bool hasCount, int64_t count) {
    const auto size = static_cast<int64_t>(text.size());
    const int64_t from = std::max<int64_t>(start, 1) - 1;
    if (from >= size)
        return Text();
    const int64_t take = std::clamp<int64_t>(hasCount ? count : size, 0, size - from);
    return text.substr(static_cast<size_t>(from), static_cast<size_t>(take));
}

} // namespace

void TQLMExprNodeStringFunction::Substring() {
    const int64_t start = Child(1)->GetValue().GetAsLargeInt();
    const bool hasCount = ChildCount() > 2;
    const int64_t count = hasCount ? Child(2)->GetValue().GetAsLargeInt() : 0;
    TQLMVariant text;
    ReadAsText(text, Child(0)->GetValue());
    const int type = text.DataType();
    if (text.IsNull())
        result_.Clear(type);
    else if (IsWideBaseFieldType(type))
        SetText(result_, type, Slice(text.GetAsWideString(), start, hasCount, count));
    else
        SetText(result_, type, Slice(text.GetAsString(), start, hasCount, count));
}

int TQLMExprNodeStringFunction::GetDataType() {
    switch (op_) {
    case eoLength:
    case eoPos:
        return aftInteger;
    case eoUpper:
    case eoLower:
    case eoTrim:
    case eoLTrim:
    case eoRTrim:
        return Child(0)->GetDataType();
    case eoSubstring:
        // A memo and a number have no common type, but the part of a memo
        // is a memo, as the part of a text is that text's type.
        if (IsBLOBAdvancedFieldType(Child(0)->GetDataType()))
            return Child(0)->GetDataType();
        return TQLMExprNode::GetDataType();
    default:
        return TQLMExprNode::GetDataType();
    }
}

int32_t TQLMExprNodeStringFunction::GetDataSize() {
    switch (op_) {
    case eoConcat:
        return TQLMExprNode::GetDataSize();
    case eoLength:
    case eoPos:
        return 0;
    default:
        return Child(0)->GetDataSize();
    }
}
