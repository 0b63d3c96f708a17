#pragma once

#include "platform/data/TFieldDef.h"
#include "platform/data/TVariant.h"

#include <cstdint>
#include <string>

class TDataSet;

// One column of an open dataset, reading and writing the dataset's current
// buffer (the current row while browsing, the edited row while editing or
// inserting, the search key in the set-key state).
//
// Typed access follows the framework: a null value reads as 0, false or "";
// a value is converted to the field's type when written (text is parsed,
// strings are cut to the field's size, date fields keep the date part, time
// fields the time part). Writing outside edit, insert or set-key state raises
// EDatabaseError. Blob fields (memos, blobs, graphics) hold their bytes in
// AsString; CreateBlobStream on the dataset gives stream access.
class TField {
public:
    TField(TDataSet* dataSet, const TFieldDef& def, int index);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const noexcept { return dataSet_; }
    const std::string& FieldName() const noexcept { return def_.Name; }
    const std::string& DisplayName() const noexcept { return def_.Name; }
    TFieldType DataType() const noexcept { return def_.DataType; }
    int Size() const noexcept { return def_.Size; }
    bool Required() const noexcept { return def_.Required; }
    int FieldNo() const noexcept { return def_.FieldNo; } // 1-based
    int Index() const noexcept { return index_; }         // 0-based position in Fields
    bool IsBlob() const noexcept { return IsBlobType(def_.DataType); }
    const TFieldDef& Def() const noexcept { return def_; }

    bool IsNull() const;
    void Clear();

    TVariant Value() const;
    void SetValue(const TVariant& value);

    std::string AsString() const;
    void SetAsString(const std::string& value);
    int AsInteger() const;
    void SetAsInteger(int value);
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t value);
    double AsFloat() const;
    void SetAsFloat(double value);
    double AsDateTime() const;
    void SetAsDateTime(double value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);

    // Copies the value of another field (of any dataset), blobs included.
    void Assign(const TField& source);

    // The value converted to this field's type, as it would be stored.
    TVariant Normalize(const TVariant& value) const;

private:
    friend class TDataSet;
    void Rebind(const TFieldDef& def, int index);

    TDataSet* dataSet_;
    TFieldDef def_;
    int index_;
};
