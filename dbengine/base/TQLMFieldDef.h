#pragma once

#include "dbengine/base/TQLMMetaObjectDef.h"
#include "dbengine/base/TQLMVariant.h"

#include <cstdint>
#include <limits>

// The metadata format version that tables write by default. Field
// definitions of String and WideString columns carry their BLOB compression
// settings from version 2.099 on.
constexpr double QLMDefaultMetadataVersion = 4.04;

// One column of a table.
//
// Stream form after the head: base type (byte), advanced type (byte), size
// (int32); then the BLOB compression algorithm (byte), mode (byte) and block
// size (int32) for BLOB columns, and for String and WideString columns from
// format version 2.099 on; then for autoincrement columns the sequence object
// ID (int32), increment, initial, minimum and maximum value (Int64 each) and
// the cycled flag (byte), for every other column the default value in the
// TQLMVariant stream form.
//
// A default value that is null carries the column's base type, whether the
// definition was just made or loaded, so that saving a definition twice
// gives the same bytes.
class TQLMFieldDef : public TQLMMetaObjectDef {
public:
    // Copies everything but the table field number and the format version;
    // the source must be a TQLMFieldDef (EQLMInvalidCast otherwise).
    void Assign(const TQLMMetaObjectDef& source) override;
    // Ends with CalcValueSize.
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) const override;

    // Sets the advanced type, the base type it maps to and the size. A type
    // without base type raises 30007.
    void SetDataType(int advancedType, int32_t size);
    // Full value size of the base type for the size; stored size 6 for
    // BLOB, String and WideString columns (their row holds a reference).
    void CalcValueSize();

    uint8_t DataType = 0;     // base data type
    uint8_t AdvancedType = 0; // advanced field type
    // The largest declared size a stored definition may have.
    static constexpr int32_t kLargestStoredSize = 1 << 24;
    int32_t Size = 0;       // declared size, such as a string's characters
    int32_t StoredSize = 0; // bytes in the stored row
    int32_t FullSize = 0;   // bytes in a record buffer
    int32_t StoredOffset = 0;
    int32_t BufferOffset = 0;
    int32_t TableFieldNumber = 0; // in a cursor's field list: the table column shown
    int32_t SequenceObjectID = -1;
    TQLMVariant DefaultValue;
    uint8_t BLOBCompressionAlgorithm = 0; // 0 none, 1 zlib, 2 bzip2, 3 PPM
    uint8_t BLOBCompressionMode = 0;
    int32_t BLOBBlockSize = 102400;
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = std::numeric_limits<int64_t>::max();
    bool AutoincCycled = false;
    double FormatVersion = QLMDefaultMetadataVersion;

private:
    bool StreamsBLOBSettings() const;
    void TypeNullDefault();
};
