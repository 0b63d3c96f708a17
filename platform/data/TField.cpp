/*
 * Implements field access as reads and writes through the owning dataset at the field's index. The
 * typed setters all go through SetValue, which converts the value with Normalize before storing
 * it. Normalize picks a conversion by the definition's type: strings are cut to Size, integers are
 * range-checked, and dates are parsed from text and trimmed to their date or time part. Readers
 * convert the stored variant when read, and AsString formats date types as text. Rebind lets the
 * dataset point a field at a new definition and position without recreating it.
 */
#include "platform/data/TField.h"

#include "platform/data/EDatabaseError.h"
#include "platform/data/FieldText.h"
#include "platform/data/TDataSet.h"

#include <cmath>

namespace {

bool IsIntegerType(TFieldType type) {
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
           type == ftLargeint;
}

bool IsFloatType(TFieldType type) {
    return type == ftFloat || type == ftCurrency || type == ftBCD;
}

bool IsDateType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime;
}

// Raises with the value and allowed range in the message; bounds are inclusive, so for a word
// field 65535 passes and 65536 raises.
void RangeCheck(const TField& field, int64_t value, int64_t low, int64_t high) {
    if (value < low || value > high) {
        DatabaseError(std::to_string(value) + " is not a valid value for field '" +
                      field.FieldName() + "'. The allowed range is " + std::to_string(low) +
                      " to " + std::to_string(high));
    }
}

} // namespace

TField::TField(TDataSet* dataSet, const TFieldDef& def, int index)
    : dataSet_(dataSet), def_(def), index_(index) {}

void TField::Rebind(const TFieldDef& def, int index) {
    def_ = def;
    index_ = index;
}

TVariant TField::Value() const {
    return dataSet_->GetFieldValue(index_);
}

void TField::SetValue(const TVariant& value) {
    dataSet_->SetFieldValue(index_, Normalize(value));
}

bool TField::IsNull() const {
    return dataSet_->FieldValueRef(index_).IsNull();
}

void TField::Clear() {
    dataSet_->SetFieldValue(index_, TVariant());
}

TVariant TField::Normalize(const TVariant& value) const {
    // Null passes through unchanged for every type, so clearing never reaches a conversion or
    // range check.
    if (value.IsNull()) {
        return value;
    }
    TFieldType type = def_.DataType;
    if (type == ftString || type == ftFixedChar || type == ftWideString) {
        std::string text = value.AsString();
        // Size 0 means no limit; with Size 5, "abcdefg" is stored as "abcde".
        if (def_.Size > 0 && static_cast<int>(text.size()) > def_.Size) {
            text.resize(static_cast<size_t>(def_.Size));
        }
        return TVariant(std::move(text));
    }
    if (type == ftBytes || type == ftVarBytes || IsBlobType(type)) {
        return TVariant(value.AsString());
    }
    if (IsIntegerType(type)) {
        int64_t v = value.AsInt64();
        if (type == ftSmallint) {
            RangeCheck(*this, v, -32768, 32767);
        } else if (type == ftWord) {
            RangeCheck(*this, v, 0, 65535);
        } else if (type != ftLargeint) {
            RangeCheck(*this, v, INT32_MIN, INT32_MAX);
        }
        return TVariant(static_cast<long long>(v));
    }
    if (IsFloatType(type)) {
        return TVariant(value.AsFloat());
    }
    if (type == ftBoolean) {
        return TVariant(value.AsBoolean());
    }
    if (IsDateType(type)) {
        double dt = 0;
        if (value.GetKind() == TVariant::Kind::String) {
            bool ok = type == ftDate   ? TextToDate(value.AsString(), dt)
                      : type == ftTime ? TextToTime(value.AsString(), dt)
                                       : TextToDateTime(value.AsString(), dt);
            if (!ok) {
                DatabaseError("'" + value.AsString() +
                              "' is not a valid date and time for field '" + def_.Name + "'");
            }
        } else {
            dt = value.AsFloat();
        }
        // Date fields drop the fraction (3.75 becomes 3); time fields keep only the fraction as a
        // positive value (-1.25 becomes 0.25).
        if (type == ftDate) {
            dt = std::trunc(dt);
        } else if (type == ftTime) {
            dt = std::fabs(dt - std::trunc(dt));
        }
        return TVariant(dt);
    }
    return value;
}

std::string TField::AsString() const {
    // Reads by reference to avoid copying the value; null reads as an empty string for every type.
    const TVariant& v = dataSet_->FieldValueRef(index_);
    if (v.IsNull()) {
        return {};
    }
    switch (def_.DataType) {
    case ftDate:
        return DateToText(v.AsFloat());
    case ftTime:
        return TimeToText(v.AsFloat());
    case ftDateTime:
        return DateTimeToText(v.AsFloat());
    default:
        return v.AsString();
    }
}

void TField::SetAsString(const std::string& value) {
    bool textual = def_.DataType == ftString || def_.DataType == ftFixedChar ||
                   def_.DataType == ftWideString || def_.DataType == ftBytes ||
                   def_.DataType == ftVarBytes || IsBlob();
    // Empty text on a non-text field clears it to null rather than being parsed; on string, byte
    // and blob fields it is stored as an empty value.
    if (value.empty() && !textual) {
        Clear();
        return;
    }
    SetValue(TVariant(value));
}

int TField::AsInteger() const {
    return Value().AsInteger();
}

void TField::SetAsInteger(int value) {
    SetValue(TVariant(value));
}

int64_t TField::AsLargeInt() const {
    return Value().AsInt64();
}

void TField::SetAsLargeInt(int64_t value) {
    SetValue(TVariant(static_cast<long long>(value)));
}

double TField::AsFloat() const {
    return Value().AsFloat();
}

void TField::SetAsFloat(double value) {
    SetValue(TVariant(value));
}

double TField::AsDateTime() const {
    TVariant v = Value();
    // Text held in the buffer is parsed as a date and time; any other kind is read as a number.
    if (v.GetKind() == TVariant::Kind::String) {
        double dt = 0;
        if (!TextToDateTime(v.AsString(), dt)) {
            DatabaseError("'" + v.AsString() + "' is not a valid date and time");
        }
        return dt;
    }
    return v.AsFloat();
}

void TField::SetAsDateTime(double value) {
    SetValue(TVariant(value));
}

bool TField::AsBoolean() const {
    return Value().AsBoolean();
}

void TField::SetAsBoolean(bool value) {
    SetValue(TVariant(value));
}

void TField::Assign(const TField& source) {
    SetValue(source.Value());
}
