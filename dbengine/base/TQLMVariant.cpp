/*
 * A typed value held in one memory block, with a type code, a size and a null flag. The block is
 * either owned or borrowed (borrowed_). Setters reuse the owned block where the type and size
 * match; otherwise they release it with ReleaseBlock and take a new one with TakeBlock. Getters
 * read the block directly for the value's own type and go through ConvertDataBuffer otherwise.
 * Arithmetic first casts the left value to the common type of both operands. It then wraps or
 * range-checks integers, checks floats for overflow, concatenates texts, and writes the result
 * over the left value.
 */
#include "dbengine/base/TQLMVariant.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMMemoryBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// These type codes hold byte texts ending in a terminator, which is how CopiedSize and GetAsString
// read them.
bool IsText8Type(int t) {
    return t == 1 || t == 3 || t == 19;
}
bool IsText16Type(int t) {
    return t == 2 || t == 4 || t == 20;
}

// Counts char16_t units up to the first zero unit, so the value must be terminated.
size_t Length16(const char16_t* s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The bytes of the value given by `value` in `type`: texts up to their
// terminator plus the terminator, none for an empty text.
size_t CopiedSize(int type, const void* value) {
    // Example: "abc" gives 4 bytes with its terminator. "" gives 0, so CopyValue makes no block
    // and TakeBlock then makes the value null.
    if (type == 1 || type == 3 || type == 18 || type == 19) {
        size_t n = std::strlen(static_cast<const char*>(value));
        return n == 0 ? 0 : n + 1;
    }
    if (IsText16Type(type)) {
        size_t n = Length16(static_cast<const char16_t*>(value));
        // Two bytes per unit, terminator included: "ab" gives (2 + 1) * 2 = 6.
        return n == 0 ? 0 : (n + 1) * 2;
    }
    // Every other type takes its fixed width from GetValueSize.
    return static_cast<size_t>(GetValueSize(type, 0));
}

// A new block holding the value given by `value` in `type` (CopiedSize's
// bytes; an empty text gives no block).
TQLMMemoryBlock CopyValue(int type, const void* value) {
    const size_t bytes = CopiedSize(type, value);
    if (bytes == 0)
        return {};
    // TQLMMemoryBlock takes an int32_t size, so a longer value is refused before anything is
    // allocated.
    if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EQLMException(30054, "Cannot copy data into new memory");
    TQLMMemoryBlock block(static_cast<int32_t>(bytes));
    std::memcpy(block.Get(), value, bytes);
    return block;
}

std::string TypeName(int type) {
    return BaseFieldTypeToName(type);
}

[[noreturn]] void RangeError() {
    throw EQLMMathError("Range check error");
}

template <class T>
T Read(const TQLMMemoryBlock& block) {
    // A block shorter than T leaves the remaining bytes of v at zero.
    T v{};
    std::memcpy(&v, block.Get(), std::min<size_t>(sizeof v, static_cast<size_t>(block.Size())));
    return v;
}

// Only types 5, 6, 9 and 10 are checked, against the signed and unsigned 8- and 16-bit bounds; any
// other type passes unchanged. IntegerOp sends its non-wrapping types here.
int64_t CheckedInt(int64_t v, int type) {
    switch (type) {
    case 5:
        if (v < INT8_MIN || v > INT8_MAX)
            RangeError();
        break;
    case 6:
        if (v < INT16_MIN || v > INT16_MAX)
            RangeError();
        break;
    case 9:
        if (v < 0 || v > UINT8_MAX)
            RangeError();
        break;
    case 10:
        if (v < 0 || v > UINT16_MAX)
            RangeError();
        break;
    }
    return v;
}

double CheckedFloat(double result, double a, double b) {
    // Infinity counts as overflow only when both operands were finite. An infinite operand may
    // give an infinite result without raising.
    if (std::isinf(result) && std::isfinite(a) && std::isfinite(b))
        throw EQLMMathError("Floating point overflow");
    return result;
}

template <class T>
TQLMMemoryBlock Block(T v) {
    TQLMMemoryBlock block(sizeof v);
    std::memcpy(block.Get(), &v, sizeof v);
    return block;
}

// Wrapping arithmetic on the type's width, as the integer types 7, 8, 11,
// 15 and 16 compute.
int64_t Wrap(uint64_t v, int type) {
    // Example for type 11: 0xFFFFFFFF + 1 gives 0x100000000, which truncates to 0. For 7, 15 and
    // 16, 0x7FFFFFFF + 1 becomes INT32_MIN.
    if (type == 8)
        return static_cast<int64_t>(v);
    if (type == 11)
        return static_cast<uint32_t>(v);
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int64_t IntegerOp(int64_t a, int64_t b, char op, int type) {
    // For wrapping types, '+' and '*' run on unsigned 64-bit copies, so the addition or
    // multiplication itself never overflows a signed type. Any operator other than '+' or '*'
    // divides.
    bool wraps = type == 7 || type == 8 || type == 11 || type == 15 || type == 16;
    auto ua = static_cast<uint64_t>(a);
    auto ub = static_cast<uint64_t>(b);
    switch (op) {
    case '+':
        return wraps ? Wrap(ua + ub, type) : CheckedInt(a + b, type);
    case '*':
        return wraps ? Wrap(ua * ub, type) : CheckedInt(a * b, type);
    default:
        if (b == 0)
            throw EQLMMathError("Division by zero");
        // These are the quotients that leave their signed range: INT64_MIN / -1, and INT32_MIN /
        // -1 for the types that wrap at 32 bits.
        if (type == 8 && a == std::numeric_limits<int64_t>::min() && b == -1)
            throw EQLMMathError("Integer overflow");
        if ((type == 7 || type == 15 || type == 16) && a == INT32_MIN && b == -1)
            throw EQLMMathError("Integer overflow");
        // Division truncates toward zero and is range-checked. Example for type 5: -128 / -1 gives
        // 128, which is above 127 and raises a range error.
        return CheckedInt(a / b, type);
    }
}

double FloatOp(double a, double b, char op) {
    switch (op) {
    case '+':
        return CheckedFloat(a + b, a, b);
    case '*':
        return CheckedFloat(a * b, a, b);
    default:
        // Dividing 0 by zero reports an invalid operation, and any other number a division by
        // zero, instead of yielding NaN or infinity.
        if (b == 0)
            throw EQLMMathError(a == 0 ? "Invalid floating point operation"
                                       : "Floating point division by zero");
        return CheckedFloat(a / b, a, b);
    }
}

int32_t DateTimePartOp(int32_t a, int32_t b, char op) {
    // Date and time parts use the 32-bit wrapping arithmetic of type 7.
    return static_cast<int32_t>(IntegerOp(a, b, op, 7));
}

// Dates and times are 32-bit integers to the arithmetic.
bool IsDateOrTime(int type) {
    return type == bftDate || type == bftTime;
}

// Integer value at an address holding the type's width, widened. The
// arithmetic passes the integer types, dates and times only: any other type
// raises std::logic_error.
int64_t IntegerAt(const void* address, int type) {
    if (IsDateOrTime(type))
        return LoadStoredAs<int32_t>(address);
    return LoadStoredInteger(type, address);
}

template <class T>
void StoreAt(void* address, T v) {
    std::memcpy(address, &v, sizeof v);
}

// IntegerBlock's narrowing, written where the value lies.
void StoreIntegerAt(void* address, int64_t v, int type) {
    switch (type) {
    case bftSignedInt8:
        return StoreAt(address, static_cast<int8_t>(v));
    case bftSignedInt16:
        return StoreAt(address, static_cast<int16_t>(v));
    case bftSignedInt32:
    case bftDate:
    case bftTime:
        return StoreAt(address, static_cast<int32_t>(v));
    case bftSignedInt64:
        return StoreAt(address, v);
    case bftUnsignedInt8:
        return StoreAt(address, static_cast<uint8_t>(v));
    case bftUnsignedInt16:
        return StoreAt(address, static_cast<uint16_t>(v));
    case bftUnsignedInt32:
        return StoreAt(address, static_cast<uint32_t>(v));
    default:
        ThrowNotIntegerType(type);
    }
}

// Bytes of a value of an integer-like type, 0 for other types.
int32_t IntegerWidth(int type) {
    return IsDateOrTime(type) ? 4 : IntegerTypeWidth(type);
}

// Integer value of a block of an integer-like type, widened; a shorter block
// reads as if zero-filled.
int64_t ReadInteger(const TQLMMemoryBlock& block, int type) {
    // The 8-byte zeroed scratch lets IntegerAt read the type's full width even from a short block.
    // The copy is capped by both that width and the block's size.
    uint8_t bytes[8] = {};
    std::memcpy(bytes, block.Get(),
                std::min<size_t>(static_cast<size_t>(IntegerWidth(type)),
                                 static_cast<size_t>(block.Size())));
    return IntegerAt(bytes, type);
}

TQLMMemoryBlock IntegerBlock(int64_t v, int type) {
    TQLMMemoryBlock block(IntegerWidth(type));
    StoreIntegerAt(block.Get(), v, type);
    return block;
}

// An integer operation of two values of the same integer-like type, its
// result written over the left one, where both blocks have the type's
// width: what the general way computes, without a block per operand and
// result (an UPDATE adds once per row). False where it does not apply.
bool IntegerInPlace(void* left, int32_t leftSize, const void* right, int32_t rightSize, int type,
                    char op) {
    const int32_t width = IntegerWidth(type);
    // Width 0 marks a type that is not integer-like. A block of any other size makes the caller
    // take Arithmetic's general path.
    if (width == 0 || leftSize != width || rightSize != width)
        return false;
    const int64_t result = IntegerOp(IntegerAt(left, type), IntegerAt(right, type), op, type);
    StoreIntegerAt(left, result, type);
    return true;
}

// The integer types whose values are plain numbers (not dates or times).
bool FitsIntegerType(int64_t v, int type) {
    // Unlike IntegerOp, nothing wraps or raises here: a value that does not fit only makes
    // StoreIntegerAs refuse. Example: 300 does not fit bftUnsignedInt8.
    switch (type) {
    case bftSignedInt8:
        return v >= INT8_MIN && v <= INT8_MAX;
    case bftSignedInt16:
        return v >= INT16_MIN && v <= INT16_MAX;
    case bftSignedInt32:
        return v >= INT32_MIN && v <= INT32_MAX;
    case bftSignedInt64:
        return true;
    case bftUnsignedInt8:
        return v >= 0 && v <= UINT8_MAX;
    case bftUnsignedInt16:
        return v >= 0 && v <= UINT16_MAX;
    case bftUnsignedInt32:
        return v >= 0 && v <= UINT32_MAX;
    default:
        ThrowNotIntegerType(type);
    }
}

} // namespace

TQLMVariant::TQLMVariant(int dataType) : dataType_(static_cast<uint8_t>(dataType)) {}

TQLMVariant::~TQLMVariant() {
    ReleaseBlock();
}

// Only an owned block is freed; a borrowed one is just forgotten. dataSize_ and null_ are left for
// the caller to set.
void TQLMVariant::ReleaseBlock() noexcept {
    if (data_ && !borrowed_)
        TQLMMemoryBlock::Adopt(data_); // frees it
    data_ = nullptr;
    borrowed_ = false;
}

// Takes ownership of a block released from a TQLMMemoryBlock. A null block makes the value null
// with size 0.
void TQLMVariant::TakeBlock(void* block, int32_t size) {
    ReleaseBlock();
    data_ = block;
    dataSize_ = block ? size : 0;
    null_ = block == nullptr;
}

void TQLMVariant::Clear(int dataType) {
    ReleaseBlock();
    dataType_ = static_cast<uint8_t>(dataType);
    dataSize_ = 0;
    null_ = true;
}

void TQLMVariant::CheckNotNull() const {
    if (IsNull())
        throw EQLMException(30016, "Value is Null");
}

// Size 0 makes the value null and drops its block. Any other size leaves the value non-null with a
// block of exactly that many bytes.
void TQLMVariant::SetBufferSize(int32_t size) {
    if (size == 0) {
        ReleaseBlock();
        dataSize_ = 0;
        null_ = true;
        return;
    }
    if (borrowed_) {
        // A borrowed block is not ours to resize: make an own copy first.
        TQLMMemoryBlock own(size);
        // Copies the smaller of the two sizes: growing a borrowed 4-byte value to 8 bytes copies
        // its 4 bytes.
        std::memcpy(own.Get(), data_, static_cast<size_t>(std::min(size, dataSize_)));
        data_ = nullptr;
        borrowed_ = false;
        data_ = own.Release();
    } else if (data_) {
        MemoryManager().ReallocMem(data_, size);
    } else {
        data_ = MemoryManager().GetMem(size);
    }
    dataSize_ = size;
    null_ = false;
}

void TQLMVariant::SetDataType(int dataType) {
    // Unlike CastTo, this swallows a failed conversion (EQLMException only) and leaves a null of
    // the new type.
    if (IsNull()) {
        Clear(dataType);
        return;
    }
    try {
        CastTo(dataType);
    } catch (const EQLMException&) {
        Clear(dataType);
    }
}

void TQLMVariant::CastTo(int dataType) {
    // The cast is a no-op for the same type, and a null only changes type. A failing
    // ConvertDataBuffer raises before TakeBlock, so the value stays as it was.
    if (dataType == dataType_)
        return;
    if (IsNull()) {
        Clear(dataType);
        return;
    }
    TQLMMemoryBlock converted = ConvertDataBuffer(data_, dataSize_, dataType_, dataType);
    int32_t size = converted.Size();
    TakeBlock(converted.Release(), size);
    dataType_ = static_cast<uint8_t>(dataType);
}

bool TQLMVariant::AssignIntegerAs(const TQLMVariant& source, int dataType) {
    // Refuses a null source, a source that is not of an integer type, or one whose block is not
    // exactly its type's width. A refusal, here or in StoreIntegerAs, leaves this value untouched.
    if (source.IsNull() || !IsIntegerBaseType(source.dataType_) ||
        source.dataSize_ != IntegerWidth(source.dataType_))
        return false;
    return StoreIntegerAs(IntegerAt(source.data_, source.dataType_), dataType);
}

bool TQLMVariant::StoreIntegerAs(int64_t value, int dataType) {
    // Writes only into an owned block that already has the target's width, and only a value that
    // fits. Example: 70000 stored as a 16-bit type returns false. On success the type becomes
    // dataType and the value is non-null.
    if (!data_ || borrowed_ || !IsIntegerBaseType(dataType) ||
        dataSize_ != IntegerWidth(dataType) || !FitsIntegerType(value, dataType))
        return false;
    StoreIntegerAt(data_, value, dataType);
    dataType_ = static_cast<uint8_t>(dataType);
    null_ = false;
    return true;
}

void TQLMVariant::Assign(const TQLMVariant& source, bool copyData) {
    // Assigning a value to itself would otherwise release the block it is about to copy.
    if (&source == this)
        return;
    // A value of the same size goes into the block this one owns already:
    // running values (sums, group keys) are assigned once per row.
    if (copyData && data_ && !borrowed_ && source.data_ && dataSize_ == source.dataSize_) {
        std::memcpy(data_, source.data_, static_cast<size_t>(dataSize_));
        dataType_ = source.dataType_;
        null_ = source.null_;
        return;
    }
    ReleaseBlock();
    dataType_ = source.dataType_;
    // A source without a block gives size 0, whatever its size field holds.
    dataSize_ = source.data_ ? source.dataSize_ : 0;
    null_ = source.null_;
    if (!source.data_)
        return;
    if (copyData) {
        TQLMMemoryBlock copy(dataSize_);
        std::memcpy(copy.Get(), source.data_, static_cast<size_t>(dataSize_));
        data_ = copy.Release();
    } else {
        // Without copyData the block is borrowed: it is never freed here, and it must outlive this
        // value's use of it.
        data_ = source.data_;
        borrowed_ = true;
    }
}

// Stream layout: a type byte, a null flag byte (255 for null, 0 otherwise), then for a non-null
// value a 4-byte size followed by the bytes.
void TQLMVariant::SaveToStream(TQLMStream& stream) const {
    uint8_t type = dataType_;
    uint8_t nullFlag = IsNull() ? 255 : 0;
    WriteBufferExact(&type, 1, stream, 10179);
    WriteBufferExact(&nullFlag, 1, stream, 10180);
    if (nullFlag)
        return;
    WriteBufferExact(&dataSize_, 4, stream, 10181);
    WriteBufferExact(data_, dataSize_, stream, 10182);
}

void TQLMVariant::LoadFromStream(TQLMStream& stream) {
    // Clearing first means a read that fails leaves a null value. Any nonzero flag counts as null,
    // and a stored size of 0 also loads as null.
    Clear(0);
    uint8_t type;
    uint8_t nullFlag;
    ReadBufferExact(&type, 1, stream, 10183);
    ReadBufferExact(&nullFlag, 1, stream, 10184);
    dataType_ = type;
    if (nullFlag)
        return;
    int32_t size;
    ReadBufferExact(&size, 4, stream, 10185);
    if (size == 0)
        return;
    // A damaged size must not allocate more than the stream can hold.
    int64_t left = stream.GetSize() - stream.Position();
    // Example: with 5 bytes left in the stream, a size of 100 raises before anything is allocated.
    if (size < 0 || size > left)
        throw EQLMException::CreateFmt(10186,
                                       "Cannot read from stream. Position = %d, Stream size = %d, "
                                       "Block size = %d, Bytes Read = %d",
                                       {stream.Position(), stream.GetSize(), size, 0});
    TQLMMemoryBlock block(size);
    ReadBufferExact(block.Get(), size, stream, 10186);
    TakeBlock(block.Release(), size);
}

// With copy set, an owned block of the same size is overwritten; otherwise a new block is taken.
// Without copy, buffer is borrowed and must outlive the value.
void TQLMVariant::SetBuffer(const void* buffer, int32_t size, int dataType, bool copy) {
    dataType_ = static_cast<uint8_t>(dataType);
    if (copy) {
        if (data_ && !borrowed_ && dataSize_ == size) {
            std::memcpy(data_, buffer, static_cast<size_t>(size));
        } else {
            TQLMMemoryBlock block(size);
            if (size > 0)
                std::memcpy(block.Get(), buffer, static_cast<size_t>(size));
            TakeBlock(block.Release(), size);
        }
    } else {
        ReleaseBlock();
        data_ = const_cast<void*>(buffer);
        borrowed_ = data_ != nullptr;
        dataSize_ = size;
    }
    // The value is marked non-null even where no block results, such as a borrowed null buffer,
    // and its size is then 0.
    dataSize_ = data_ ? size : 0;
    null_ = false;
}

bool TQLMVariant::CopyToBuffer(void* buffer, int32_t bufferSize) const {
    if (IsNull())
        return false;
    // A bufferSize of -1 skips the check, so the caller's buffer must then hold dataSize_ bytes. A
    // null value returns false and copies nothing.
    if (bufferSize != -1 && bufferSize < dataSize_)
        throw EQLMException(20056, "Buffer size exceeded");
    std::memcpy(buffer, data_, static_cast<size_t>(dataSize_));
    return true;
}

void TQLMVariant::SetTypedValue(const void* value, int type) {
    // A value of this type and size goes into the block this one owns
    // already: a text of the same length as well, as a statement's text
    // parameter gets a new value for every run.
    bool textType = IsStringBaseFieldType(type);
    // For a text the size compared is CopiedSize's, so "abc" replaces "xyz" in place but not "ab".
    if (type == dataType_ && data_ && !borrowed_ &&
        static_cast<size_t>(dataSize_) ==
            (textType ? CopiedSize(type, value) : static_cast<size_t>(GetValueSize(type, 0)))) {
        // memmove still copies correctly where value overlaps the block.
        std::memmove(data_, value, static_cast<size_t>(dataSize_));
        null_ = false;
        return;
    }
    ReleaseBlock();
    dataSize_ = 0;
    null_ = true;
    // A variant of type 0 takes the value's type. Any other variant keeps its own type and the
    // value is converted into it.
    if (dataType_ == 0)
        dataType_ = static_cast<uint8_t>(type);
    TQLMMemoryBlock block =
        dataType_ == type ? CopyValue(type, value) : ConvertDataBuffer(value, -1, type, dataType_);
    // An empty text gives no block, so the value ends up null.
    int32_t size = block ? block.Size() : 0;
    TakeBlock(block.Release(), size);
}

void TQLMVariant::SetAsExtended(const TQLMExtended& v) {
    uint8_t bytes[10];
    v.ToBytes(bytes);
    SetTypedValue(bytes, 14);
}

void TQLMVariant::SetAsBoolean(bool v) {
    // A boolean is stored in type 21 as a 16-bit -1 for true and 0 for false.
    int16_t stored = v ? -1 : 0;
    SetTypedValue(&stored, 21);
}

void TQLMVariant::ReadAs(int type, void* out, int32_t size) const {
    CheckNotNull();
    // For the same type, copies the first size bytes and refuses a shorter block. Otherwise it
    // converts and copies at most the converted size, leaving the rest of out as it was.
    if (type == dataType_) {
        if (dataSize_ < size)
            throw EQLMException::CreateFmt(30051, "Cannot cast from '%s' to '%s'",
                                           {TypeName(dataType_), TypeName(type)});
        std::memcpy(out, data_, static_cast<size_t>(size));
        return;
    }
    TQLMMemoryBlock converted = ConvertDataBuffer(data_, dataSize_, dataType_, type);
    std::memcpy(out, converted.Get(), static_cast<size_t>(std::min(size, converted.Size())));
}

TQLMExtended TQLMVariant::GetAsExtended() const {
    uint8_t bytes[10];
    ReadAs(14, bytes, 10);
    return TQLMExtended::FromBytes(bytes);
}

std::string TQLMVariant::GetAsString() const {
    CheckNotNull();
    if (IsText8Type(dataType_) || dataType_ == 18) {
        // A text's size counts its terminator; the bytes of a BLOB or memo may
        // lack one, so their whole size is searched for the end.
        const bool blob = dataType_ == bftBlob || dataType_ == bftMemo;
        const char* s = static_cast<const char*>(data_);
        // Example: a text of size 4 ("abc" and its terminator) is searched within 3 bytes, a BLOB
        // of size 4 within all 4. A size of 0 searches nothing.
        size_t n = static_cast<size_t>(std::max(blob ? dataSize_ : dataSize_ - 1, 0));
        return std::string(s, std::find(s, s + n, '\0'));
    }
    // Converts into type 3, whose size counts a terminator that is dropped here.
    TQLMMemoryBlock converted = ConvertDataBuffer(data_, dataSize_, dataType_, 3);
    return std::string(static_cast<const char*>(converted.Get()),
                       static_cast<size_t>(converted.Size() - 1));
}

std::u16string TQLMVariant::GetAsWideString() const {
    CheckNotNull();
    const uint8_t* bytes;
    int32_t size;
    TQLMMemoryBlock converted;
    if (IsText16Type(dataType_)) {
        bytes = static_cast<const uint8_t*>(data_);
        size = dataSize_;
    } else {
        converted = ConvertDataBuffer(data_, dataSize_, dataType_, 4);
        bytes = converted.Bytes();
        size = converted.Size();
    }
    std::u16string out;
    // Reads 16-bit little-endian units up to the first zero unit. An odd trailing byte is ignored.
    for (int32_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0)
            break;
        out += c;
    }
    return out;
}

void TQLMVariant::SetAsVariant(const TQLMOleVariant& value) {
    using V = TQLMOleVariant;
    uint16_t kind = value.Kind();
    // Each OLE variant kind goes to its typed setter. Kinds 256 to 287 are read as a string, and
    // any other kind raises 30113.
    switch (kind) {
    case V::varNull:
        SetNull();
        return;
    case V::varSmallint:
        SetAsSmallInt(static_cast<int16_t>(value.AsInteger()));
        return;
    case V::varInteger:
        SetAsInteger(static_cast<int32_t>(value.AsInteger()));
        return;
    case V::varSingle:
        SetAsSingle(static_cast<float>(value.AsDouble()));
        return;
    case V::varDouble:
        SetAsDouble(value.AsDouble());
        return;
    case V::varCurrency:
        SetAsCurrency(value.AsDouble());
        return;
    case V::varDate:
        SetAsDateTime(value.AsDouble());
        return;
    case V::varOleStr:
        SetAsWideString(value.AsWideString());
        return;
    case V::varBoolean:
        SetAsBoolean(value.AsBoolean());
        return;
    case V::varShortInt:
        SetAsShortInt(static_cast<int8_t>(value.AsInteger()));
        return;
    case V::varByte:
        SetAsByte(static_cast<uint8_t>(value.AsInteger()));
        return;
    case V::varWord:
        SetAsWord(static_cast<uint16_t>(value.AsInteger()));
        return;
    case V::varLongWord:
        SetAsCardinal(static_cast<uint32_t>(value.AsInteger()));
        return;
    case V::varInt64:
        SetAsLargeInt(value.AsInteger());
        return;
    default:
        if (kind >= 256 && kind <= 287) {
            SetAsString(value.AsString());
            return;
        }
        throw EQLMException::CreateFmt(30113, "Unsupported Variant Type %s",
                                       {std::to_string(kind)});
    }
}

TQLMOleVariant TQLMVariant::GetAsVariant() const {
    using V = TQLMOleVariant;
    // Types 12, 13, 14 and 22 all come out as varDouble. An unknown type gives Null where the
    // value is null and raises otherwise.
    switch (dataType_) {
    case 1:
    case 3:
        return {V::varString, GetAsString()};
    case 2:
    case 4:
        return {V::varOleStr, GetAsWideString()};
    case 5:
        return {V::varShortInt, int64_t{GetAsShortInt()}};
    case 6:
        return {V::varSmallint, int64_t{GetAsSmallInt()}};
    case 7:
        return {V::varInteger, int64_t{GetAsInteger()}};
    case 8:
        return {V::varInt64, GetAsLargeInt()};
    case 9:
        return {V::varByte, int64_t{GetAsByte()}};
    case 10:
        return {V::varWord, int64_t{GetAsWord()}};
    case 11:
        return {V::varLongWord, int64_t{GetAsCardinal()}};
    case 12:
    case 13:
    case 14:
    case 22:
        return {V::varDouble, GetAsDouble()};
    case 15:
        return {V::varDouble, GetAsDate()};
    case 16:
        return {V::varDouble, GetAsTime()};
    case 17:
        return {V::varDate, GetAsDateTime()};
    case 18: {
        // Unlike GetAsString, this returns the whole block, zero bytes included.
        CheckNotNull();
        return {V::varString,
                std::string(static_cast<const char*>(data_), static_cast<size_t>(dataSize_))};
    }
    case 21:
        return {V::varBoolean, GetAsBoolean()};
    default:
        if (IsNull())
            return V::Null();
        throw EQLMException::CreateFmt(30114, "Unsupported Variant Type %s", {TypeName(dataType_)});
    }
}

bool TQLMVariant::IsNumericType() const {
    return IsNumericBaseFieldType(dataType_);
}
bool TQLMVariant::IsStringType() const {
    return IsStringBaseFieldType(dataType_);
}
bool TQLMVariant::IsWideStringType() const {
    return IsWideBaseFieldType(dataType_);
}
bool TQLMVariant::IsBLOBType() const {
    return IsBLOBBaseFieldType(dataType_);
}
bool TQLMVariant::IsDateTimeType() const {
    return IsDateTimeBaseFieldType(dataType_);
}

int32_t TQLMVariant::GetStringLength() const {
    if (IsNull() || !IsStringType())
        return -1;
    // Counts characters without the terminator: a wide size of 8 bytes gives 3, and a byte size of
    // 4 gives 3. Null or non-text values give -1.
    return IsWideStringType() ? dataSize_ / 2 - 1 : dataSize_ - 1;
}

void TQLMVariant::Add(const TQLMVariant& right) {
    Arithmetic(right, '+');
}
void TQLMVariant::Multiply(const TQLMVariant& right) {
    Arithmetic(right, '*');
}

void TQLMVariant::Divide(const TQLMVariant& right) {
    // Exceptions other than EQLMException, such as the std::logic_error IntegerAt raises, are
    // rewrapped as 30128; engine exceptions pass unchanged.
    try {
        Arithmetic(right, '/');
    } catch (const EQLMException&) {
        throw;
    } catch (const std::exception& e) {
        throw EQLMException::CreateFmt(30128, "Division error: %s", {e.what()});
    }
}

void TQLMVariant::Arithmetic(const TQLMVariant& right, char op) {
    // A null right operand makes the result null. A null left one stays null, except that '+'
    // takes the right value, so a running sum starts at its first non-null term.
    if (right.IsNull()) {
        Clear();
        return;
    }
    if (IsNull()) {
        if (op == '+')
            Assign(right, true);
        return;
    }
    int common = GetCommonDataType(dataType_, right.dataType_);
    // The left value is converted first; if that cast raises, the value is unchanged.
    CastTo(common);
    // Types 1 to 4 only take '+', as a concatenation of byte or wide text depending on the common
    // type.
    if (common >= 1 && common <= 4) {
        if (op == '+') {
            if (common == 1 || common == 3)
                SetAsString(GetAsString() + right.GetAsString());
            else
                SetAsWideString(GetAsWideString() + right.GetAsWideString());
            return;
        }
        throw EQLMException::CreateFmt(op == '*' ? 30126 : 30127,
                                       "Not numeric argument in numeric operator '%s'",
                                       {std::string(1, op)});
    }
    // Where the right value already has the common type, both blocks have its width and the left
    // block is owned, the result goes straight over the left bytes.
    if (data_ && !borrowed_ && right.data_ && right.dataType_ == common &&
        IntegerInPlace(data_, dataSize_, right.data_, right.dataSize_, common, op))
        return;
    TQLMMemoryBlock l(dataSize_);
    std::memcpy(l.Get(), data_, static_cast<size_t>(dataSize_));
    TQLMMemoryBlock r;
    // Only the right operand may still need converting, since CastTo already converted the left
    // one.
    if (right.dataType_ == common) {
        r = TQLMMemoryBlock(right.dataSize_);
        std::memcpy(r.Get(), right.data_, static_cast<size_t>(right.dataSize_));
    } else {
        r = ConvertDataBuffer(right.data_, right.dataSize_, right.dataType_, common);
    }
    TQLMMemoryBlock result;
    switch (common) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 15:
    case 16:
        // Example: for a type that wraps at 32 bits, 0x7FFFFFFF + 1 gives INT32_MIN. For type 5,
        // 100 + 100 raises a range error.
        result = IntegerBlock(IntegerOp(ReadInteger(l, common), ReadInteger(r, common), op, common),
                              common);
        break;
    case 12:
        // The arithmetic runs in double and is narrowed afterwards. A result that fits a double
        // but not a float becomes infinite there, which the check below reports.
        result = Block(static_cast<float>(FloatOp(Read<float>(l), Read<float>(r), op)));
        if (std::isinf(Read<float>(result)) && std::isfinite(Read<float>(l)) &&
            std::isfinite(Read<float>(r)))
            throw EQLMMathError("Floating point overflow");
        break;
    case 13:
    case 22:
        result = Block(FloatOp(Read<double>(l), Read<double>(r), op));
        break;
    case 14: {
        // Type 14 is computed through double and written back in its 10-byte form.
        double v = FloatOp(TQLMExtended::FromBytes(l.Get()).ToDouble(),
                           TQLMExtended::FromBytes(r.Get()).ToDouble(), op);
        result = TQLMMemoryBlock(10);
        TQLMExtended::FromDouble(v).ToBytes(result.Get());
        break;
    }
    case 17: {
        auto a = Read<TQLMNativeDateTime>(l);
        auto b = Read<TQLMNativeDateTime>(r);
        // Date parts and milliseconds are combined separately, and a millisecond total of a day or
        // more carries into the days. Example: 20 h + 10 h = 30 h, which gives one more day and 6
        // h.
        int64_t days = DateTimePartOp(a.Date, b.Date, op);
        int64_t millis = DateTimePartOp(a.Time, b.Time, op);
        if (millis >= kMSecsPerDay) {
            days += millis / kMSecsPerDay;
            millis %= kMSecsPerDay;
        }
        result =
            Block(TQLMNativeDateTime{static_cast<int32_t>(days), static_cast<int32_t>(millis)});
        break;
    }
    case 21:
        // Whatever the operator, a boolean result is true when either operand is true.
        result =
            Block(static_cast<int16_t>(Read<int16_t>(l) != 0 || Read<int16_t>(r) != 0 ? -1 : 0));
        break;
    default:
        break;
    }
    // A common type with no case above leaves result empty and raises with the operator's code.
    if (!result) {
        int32_t code = op == '+' ? 30124 : op == '*' ? 30126 : 30127;
        throw EQLMException::CreateFmt(code, "Not numeric argument in numeric operator '%s'",
                                       {std::string(1, op)});
    }
    int32_t size = result.Size();
    TakeBlock(result.Release(), size);
}

void TQLMVariant::Negate() {
    // A null value stays null.
    if (IsNull())
        return;
    TQLMMemoryBlock own(dataSize_);
    std::memcpy(own.Get(), data_, static_cast<size_t>(dataSize_));
    TQLMMemoryBlock result;
    switch (dataType_) {
    case 5:
    case 6:
    case 7:
    case 8: {
        int64_t v = ReadInteger(own, dataType_);
        // Example for type 5: -128 gives -v = 128, above 127, and raises a range error. Type 8
        // tests INT64_MIN alone because -v would itself overflow.
        bool smallest = dataType_ == 8 ? v == std::numeric_limits<int64_t>::min()
                                       : -v > (dataType_ == 5   ? INT8_MAX
                                               : dataType_ == 6 ? INT16_MAX
                                                                : INT32_MAX);
        if (smallest)
            throw EQLMMathError(dataType_ <= 6 ? "Range check error" : "Integer overflow");
        result = IntegerBlock(-v, dataType_);
        break;
    }
    case 9:
    case 10:
    case 11: {
        // Unsigned values only negate 0: the negative of anything else is
        // out of the type, either as a range error of the signed
        // intermediate or as a failed cast back.
        int64_t v = ReadInteger(own, dataType_);
        if (v == 0)
            return;
        // Example for type 9: 200 raises a range error, while 100 raises the cast error.
        if (dataType_ != 11 && v > (dataType_ == 9 ? 128 : 32768))
            RangeError();
        int signedType = dataType_ == 9 ? 5 : dataType_ == 10 ? 6 : 8;
        throw EQLMException::CreateFmt(30051, "Cannot cast from '%s' to '%s'",
                                       {TypeName(signedType), TypeName(dataType_)});
    }
    case 12:
        result = Block(-Read<float>(own));
        break;
    case 13:
    case 22:
        result = Block(-Read<double>(own));
        break;
    case 14:
        // Flips the high bit of the last of the value's ten bytes, with no conversion through
        // double.
        own.Bytes()[9] ^= 0x80;
        result = std::move(own);
        break;
    case 15:
        // Negated through unsigned arithmetic, so INT32_MIN wraps to itself instead of
        // overflowing.
        result = Block(static_cast<int32_t>(0 - static_cast<uint32_t>(Read<int32_t>(own))));
        break;
    case 21:
        // Negating a boolean gives its logical not.
        result = Block(static_cast<int16_t>(Read<int16_t>(own) != 0 ? 0 : -1));
        break;
    default:
        throw EQLMException::CreateFmt(30123, "Cannot invert value with not numeric type '%s'",
                                       {TypeName(dataType_)});
    }
    int32_t size = result.Size();
    TakeBlock(result.Release(), size);
}

int TQLMVariant::Compare(const TQLMVariant& other, bool keepNullCodes, bool shorterLength,
                         bool ignoreCase) const {
    // Both sides are compared through CompareValueBuffersEx. With shorterLength, the comparison
    // stops at the shorter string length; -1 compares in full.
    int32_t length = -1;
    if (shorterLength)
        length = std::min(GetStringLength(), other.GetStringLength());
    int result;
    bool thisBlob = IsBLOBType();
    bool otherBlob = other.IsBLOBType();
    const TQLMVariant* blob = thisBlob ? this : &other;
    const TQLMVariant* text = thisBlob ? &other : this;
    // A memo holds text of its own width: one of the other width than the
    // text beside it is converted as text (below), not read as the other
    // width's characters.
    const bool otherWidthMemo = blob->dataType_ != bftBlob &&
                                IsWideBaseFieldType(blob->dataType_) != text->IsWideStringType();
    // A BLOB or same-width memo beside a non-null text is compared as text of the text's type,
    // using a copy of its bytes with room for one terminator.
    if (thisBlob != otherBlob && text->IsStringType() && !otherWidthMemo && !IsNull() &&
        !other.IsNull()) {
        bool wide = text->IsWideStringType();
        int32_t terminator = wide ? 2 : 1;
        TQLMMemoryBlock copy(blob->dataSize_ + terminator, true);
        std::memcpy(copy.Get(), blob->data_, static_cast<size_t>(blob->dataSize_));
        if (shorterLength)
            length = std::min(blob->dataSize_ / terminator, text->GetStringLength());
        int type = text->dataType_;
        result = thisBlob ? CompareValueBuffersEx(copy.Get(), text->data_, type, type, false, false,
                                                  length, ignoreCase, copy.Size(), text->dataSize_)
                          : CompareValueBuffersEx(text->data_, copy.Get(), type, type, false, false,
                                                  length, ignoreCase, text->dataSize_, copy.Size());
    } else {
        result =
            CompareValueBuffersEx(data_, other.data_, dataType_, other.dataType_, IsNull(),
                                  other.IsNull(), length, ignoreCase, dataSize_, other.dataSize_);
    }
    // Without keepNullCodes, null sorts first: a null first value is less, a null second value
    // greater, and two nulls are equal.
    if (!keepNullCodes) {
        if (result == crFirstNull)
            return crLess;
        if (result == crSecondNull)
            return crGreater;
        if (result == crBothNull)
            return crEqual;
    }
    return result;
}
