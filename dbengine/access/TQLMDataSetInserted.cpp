// TQLMDataSet: the values of an SQL statement written straight into the
// bytes of the row it inserts, without a core value in between.

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMVariant.h"

namespace {

// The value of an integer type widened to 64 bits, read in place where it
// has its type's width.
int64_t IntegerOf(const TQLMVariant& value) {
    const int type = value.DataType();
    if (value.Data() != nullptr && value.DataSize() == IntegerTypeWidth(type))
        return LoadStoredInteger(type, value.Data());
    return value.GetAsLargeInt();
}

// A text for a text column whose first character is not its terminator and
// whose last byte is: the conversions give it back as it is.
bool IsWholeText(const TQLMVariant& value, int columnType) {
    if (value.DataType() != bftString || columnType != bftString || value.DataSize() < 2)
        return false;
    const auto* text = static_cast<const char*>(value.Data());
    return text[0] != '\0' && text[value.DataSize() - 1] == '\0';
}

// An integer held in the column's own integer type at that type's width.
bool IsSameWidthInteger(const TQLMVariant& value, int columnType) {
    return value.DataType() == columnType && IsIntegerBaseType(columnType) &&
           value.Data() != nullptr && value.DataSize() == IntegerTypeWidth(columnType);
}

} // namespace

// Each pair mirrors the two conversions step by step: an integer becomes the
// core's 64-bit integer and goes into the column as ToEngineValue stores it,
// a double stays the double, a text stays the text up to its terminator.
bool TQLMDataSet::ConvertForColumn(const TQLMVariant& value, const TQLMFieldDef& def,
                                   TQLMVariant& result) {
    const int from = value.DataType();
    if (IsIntegerBaseType(def.DataType)) {
        if (!IsIntegerBaseType(from))
            return false;
        StoreEngineInteger(IntegerOf(value), def.DataType, result);
        return true;
    }
    switch (def.DataType) {
    case bftFloat:
        if (from != bftFloat && !IsIntegerBaseType(from))
            return false;
        result.Clear(bftFloat);
        result.SetAsDouble(from == bftFloat ? value.GetAsDouble()
                                            : static_cast<double>(IntegerOf(value)));
        return true;
    case bftChar:
    case bftString:
        if (from != bftChar && from != bftString)
            return false;
        result.Clear(def.DataType);
        result.SetAsString(value.GetAsString());
        result.CastTo(def.DataType);
        return true;
    default:
        return false;
    }
}

bool TQLMDataSet::WriteInsertedValue(const TQLMVariant& value, int fieldIndex) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::DirectValues) || value.IsNull() ||
        cursor_ == nullptr || !CanTakeInsertedValueFromNative())
        return false;
    TRecordBuffer& row = FieldBuffer();
    if (fieldIndex < 0 || fieldIndex >= static_cast<int>(row.Values.size()) ||
        fieldIndex >= cursor_->GetVisibleFieldCount() || row.Native.empty() ||
        IsBlobField(fieldIndex))
        return false;
    // A column that holds a default keeps its bytes when the post finds the
    // same value there: the plain way compares. So each value below goes
    // only into a column that is null.
    const TQLMFieldDef& def = VisibleDef(fieldIndex);
    // A whole text's characters go into the column as the text the
    // conversions would make of them; the conversions give an integer of
    // the column's type and width back as it is.
    if (IsWholeText(value, def.DataType) || IsSameWidthInteger(value, def.DataType)) {
        if (!cursor_->SetNullFieldValue(value, fieldIndex, row.Native.data()))
            return false;
        TakeInsertedValueFromNative(fieldIndex);
        return true;
    }
    const auto column = static_cast<size_t>(fieldIndex);
    if (insertedValues_.size() <= column)
        insertedValues_.resize(column + 1);
    if (!insertedValues_[column])
        insertedValues_[column] = std::make_unique<TQLMVariant>();
    TQLMVariant& converted = *insertedValues_[column];
    try {
        // A text that ends before its first character becomes a null the
        // field would not have shown: the plain way keeps what it shows.
        if (!ConvertForColumn(value, def, converted) || converted.IsNull())
            return false;
    } catch (...) {
        // A value the column refuses is refused by the post, as always,
        // after the checks that come before it.
        return false;
    }
    if (!cursor_->SetNullFieldValue(converted, fieldIndex, row.Native.data()))
        return false;
    TakeInsertedValueFromNative(fieldIndex);
    return true;
}
