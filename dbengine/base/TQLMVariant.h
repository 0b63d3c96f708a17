#pragma once

#include "dbengine/base/QLMDateTime.h"
#include "dbengine/base/TQLMExtended.h"
#include "dbengine/base/TQLMOleVariant.h"

#include <cstdint>
#include <string>

class TQLMStream;

// One value of a base data type (field defaults, constraint bounds, SQL
// parameters, expression results). It holds the value's bytes exactly as a
// record buffer does, so values move between records and variants by
// copying bytes. An empty text is stored as no block, so it reads as null.
//
// The bytes live in a memory-manager block that the variant owns, or that
// it borrows from its owner (Assign without copy, SetBuffer without copy);
// a borrowed block must outlive the variant's use of it.
//
// Stream form (little-endian): type (1 byte), null flag (1 byte, non-zero =
// null) and, when not null, the data size (int32) and the bytes.
class TQLMVariant {
public:
    explicit TQLMVariant(int dataType = 0);
    TQLMVariant(const TQLMVariant&) = delete;
    TQLMVariant& operator=(const TQLMVariant&) = delete;
    virtual ~TQLMVariant();

    virtual void LoadFromStream(TQLMStream& stream);
    virtual void SaveToStream(TQLMStream& stream) const;
    // Takes type, size and null flag; with copyData an own copy of the
    // bytes, otherwise the source's block is borrowed.
    virtual void Assign(const TQLMVariant& source, bool copyData = true);

    int DataType() const noexcept { return dataType_; }
    int32_t DataSize() const noexcept { return dataSize_; }
    const void* Data() const noexcept { return data_; }
    void* Data() noexcept { return data_; }

    // Frees an owned block and becomes a null of `dataType`.
    void Clear(int dataType);
    void Clear() { Clear(dataType_); }
    void SetNull() noexcept { null_ = true; }
    bool IsNull() const noexcept { return null_ || !data_; }
    void CheckNotNull() const; // 30016 when null
    // 0 makes the value null; otherwise the own block gets `size` bytes
    // (kept bytes are kept, new ones not zeroed) and the value is not null.
    void SetBufferSize(int32_t size);
    // A null value only takes the type; otherwise the value is cast, and
    // becomes a null of the new type when that fails.
    void SetDataType(int dataType);
    // Converts the value (conversion errors propagate); null values just take the type.
    void CastTo(int dataType);
    // Assign(source) and CastTo(dataType) for an integer value of a plain
    // integer type that fits `dataType`, written into the block this value
    // owns when that block has the width of `dataType`: an expression
    // evaluated once per row then allocates nothing. False, and nothing
    // changed, where that does not apply.
    bool AssignIntegerAs(const TQLMVariant& source, int dataType);
    // SetAsLargeInt(value) as a value of the plain integer type `dataType`,
    // in the same way: where the value fits and this value owns a block of
    // that type's width. False, and nothing changed, otherwise.
    bool StoreIntegerAs(int64_t value, int dataType);

    void SetBuffer(const void* buffer, int32_t size, int dataType, bool copy);
    // False when null; 20056 when bufferSize (other than -1) is too small.
    bool CopyToBuffer(void* buffer, int32_t bufferSize = -1) const;
    // Stores a value given in `type` (for text types: its zero-terminated
    // characters), converting it to this variant's type; a variant without
    // a type takes the given one.
    void SetTypedValue(const void* value, int type);

    void SetAsShortInt(int8_t v) { SetTypedValue(&v, 5); }
    void SetAsSmallInt(int16_t v) { SetTypedValue(&v, 6); }
    void SetAsInteger(int32_t v) { SetTypedValue(&v, 7); }
    void SetAsLargeInt(int64_t v) { SetTypedValue(&v, 8); }
    void SetAsByte(uint8_t v) { SetTypedValue(&v, 9); }
    void SetAsWord(uint16_t v) { SetTypedValue(&v, 10); }
    void SetAsCardinal(uint32_t v) { SetTypedValue(&v, 11); }
    void SetAsString(const std::string& v) { SetTypedValue(v.c_str(), 3); }
    void SetAsWideString(const std::u16string& v) { SetTypedValue(v.c_str(), 4); }
    void SetAsSingle(float v) { SetTypedValue(&v, 12); }
    void SetAsDouble(double v) { SetTypedValue(&v, 13); }
    void SetAsExtended(const TQLMExtended& v);
    void SetAsNativeDate(int32_t v) { SetTypedValue(&v, 15); }
    void SetAsDate(double dateTime) { SetAsNativeDate(DateTimeToNativeDate(dateTime)); }
    void SetAsNativeTime(int32_t v) { SetTypedValue(&v, 16); }
    void SetAsTime(double dateTime) { SetAsNativeTime(DateTimeToNativeTime(dateTime)); }
    void SetAsNativeDateTime(TQLMNativeDateTime v) { SetTypedValue(&v, 17); }
    void SetAsDateTime(double dateTime) { SetAsNativeDateTime(DateTimeToNativeDateTime(dateTime)); }
    void SetAsBoolean(bool v);
    void SetAsCurrency(double v) { SetTypedValue(&v, 22); }

    // Getters raise 30016 when null and convert from the variant's own type.
    int8_t GetAsShortInt() const { return Get<int8_t>(5); }
    int16_t GetAsSmallInt() const { return Get<int16_t>(6); }
    int32_t GetAsInteger() const { return Get<int32_t>(7); }
    int64_t GetAsLargeInt() const { return Get<int64_t>(8); }
    uint8_t GetAsByte() const { return Get<uint8_t>(9); }
    uint16_t GetAsWord() const { return Get<uint16_t>(10); }
    uint32_t GetAsCardinal() const { return Get<uint32_t>(11); }
    std::string GetAsString() const;
    std::u16string GetAsWideString() const;
    float GetAsSingle() const { return Get<float>(12); }
    double GetAsDouble() const { return Get<double>(13); }
    TQLMExtended GetAsExtended() const;
    int32_t GetAsNativeDate() const { return Get<int32_t>(15); }
    double GetAsDate() const { return NativeDateToDateTime(GetAsNativeDate()); }
    int32_t GetAsNativeTime() const { return Get<int32_t>(16); }
    double GetAsTime() const { return NativeTimeToDateTime(GetAsNativeTime()); }
    TQLMNativeDateTime GetAsNativeDateTime() const { return Get<TQLMNativeDateTime>(17); }
    double GetAsDateTime() const { return NativeDateTimeToDateTime(GetAsNativeDateTime()); }
    bool GetAsBoolean() const { return Get<int16_t>(21) != 0; }
    double GetAsCurrency() const { return Get<double>(22); }

    void SetAsVariant(const TQLMOleVariant& value); // 30113 for kinds it does not take
    TQLMOleVariant GetAsVariant() const;            // 30114 for types it cannot give

    bool IsNumericType() const;
    bool IsStringType() const;
    bool IsWideStringType() const;
    bool IsBLOBType() const;
    bool IsDateTimeType() const;
    // Characters without the terminator; -1 for null values and non-text types.
    int32_t GetStringLength() const;

    // In-place arithmetic with `right`, in the two types' common type.
    void Add(const TQLMVariant& right);
    void Multiply(const TQLMVariant& right);
    void Divide(const TQLMVariant& right);
    void Negate();

    // A TQLMCompareResult code. Without keepNullCodes the null codes become
    // less (first null), greater (second null) and equal (both).
    int Compare(const TQLMVariant& other, bool keepNullCodes, bool shorterLength,
                bool ignoreCase) const;

private:
    template <class T>
    T Get(int type) const;
    void ReadAs(int type, void* out, int32_t size) const;
    void ReleaseBlock() noexcept;
    void TakeBlock(void* block, int32_t size);
    void Arithmetic(const TQLMVariant& right, char op);

    uint8_t dataType_;
    int32_t dataSize_ = 0;
    void* data_ = nullptr;
    bool borrowed_ = false;
    bool null_ = true;
};

template <class T>
T TQLMVariant::Get(int type) const {
    T value{};
    ReadAs(type, &value, sizeof value);
    return value;
}
