/*
 * Keeps a bit map in one memory block, along with a count of its set bits. SetBit changes the
 * count only when a bit really flips, and SetBitCount counts again only on shrinking, so the count
 * stays right without a full scan. The stream form writes both counts ahead of the bytes. On
 * loading, the set count is taken as stored rather than counted again.
 */
#include "dbengine/base/TQLMBitsArray.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMStreams.h"

#include <cstring>

bool GetBufferBit(int32_t index, const void* buffer) {
    // Bit 10, for example, is byte 1 with mask 0x04.
    return (static_cast<const uint8_t*>(buffer)[index / 8] >> (index % 8)) & 1;
}

void SetBufferBit(bool value, int32_t index, void* buffer) {
    uint8_t& byte = static_cast<uint8_t*>(buffer)[index / 8];
    auto mask = static_cast<uint8_t>(1u << (index % 8));
    byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

void TQLMBitsArray::SetBitCount(int32_t count) {
    // Zero or a negative count frees the block and empties the map.
    if (count <= 0) {
        bits_.Reset();
        bitCount_ = 0;
        setCount_ = 0;
        return;
    }
    int32_t oldBytes = bits_ ? bits_.Size() : 0;
    // ByteCount rounds up; 10 bits need 2 bytes.
    int32_t newBytes = ByteCount(count);
    if (newBytes != oldBytes)
        bits_.Resize(newBytes, true);
    bool shrinks = count < bitCount_;
    // Bits past the end must read as clear if the map grows again.
    for (int32_t i = count; i < newBytes * 8; ++i)
        SetBufferBit(false, i, bits_.Get());
    bitCount_ = count;
    // Growing keeps the count, because the bits it adds are clear. Shrinking may drop set bits, so
    // the kept ones are counted again.
    if (shrinks) {
        setCount_ = 0;
        for (int32_t i = 0; i < count; ++i)
            setCount_ += GetBufferBit(i, bits_.Get());
    }
}

bool TQLMBitsArray::GetBit(int32_t index) const {
    if (index < 0 || index >= bitCount_)
        throw EQLMException::CreateFmt(10394, "Invalid bit no = %d, number of bits = %d",
                                       {index, bitCount_});
    return GetBufferBit(index, bits_.Get());
}

void TQLMBitsArray::SetBit(int32_t index, bool value) {
    if (index < 0 || index >= bitCount_)
        throw EQLMException::CreateFmt(10395, "Invalid bit no = %d, number of bits = %d",
                                       {index, bitCount_});
    // Writing a value the bit already has would otherwise change the set count a second time.
    if (GetBufferBit(index, bits_.Get()) == value)
        return;
    SetBufferBit(value, index, bits_.Get());
    setCount_ += value ? 1 : -1;
}

bool TQLMBitsArray::FindFirstBit(bool value, int32_t& index) const {
    for (int32_t i = 0; i < bitCount_; ++i) {
        if (GetBufferBit(i, bits_.Get()) == value) {
            index = i;
            return true;
        }
    }
    return false;
}

void TQLMBitsArray::LoadFromStream(TQLMStream& stream) {
    int32_t bitCount;
    int32_t setCount;
    ReadBufferExact(&bitCount, 4, stream, 10401);
    ReadBufferExact(&setCount, 4, stream, 10426);
    // A damaged count must not allocate more than the stream holds.
    int64_t left = stream.GetSize() - stream.Position();
    if (bitCount < 0 || ByteCount(bitCount) > left)
        throw EQLMException::CreateFmt(
            10402,
            "Cannot read from stream. Position = %d, Stream size = %d, "
            "Block size = %d, Bytes Read = %d",
            {stream.Position(), stream.GetSize(), bitCount < 0 ? 0 : ByteCount(bitCount), 0});
    SetBitCount(bitCount);
    if (bitCount > 0)
        ReadBufferExact(bits_.Get(), ByteCount(bitCount), stream, 10402);
    // Comes after SetBitCount, which would otherwise replace it.
    setCount_ = setCount;
}

void TQLMBitsArray::SaveToStream(TQLMStream& stream) const {
    WriteBufferExact(&bitCount_, 4, stream, 10398);
    WriteBufferExact(&setCount_, 4, stream, 10427);
    if (bitCount_ == 0)
        return;
    // A map with bits but no block cannot be written.
    if (!bits_)
        throw EQLMException(10399, "Nil pointer occured");
    WriteBufferExact(bits_.Get(), ByteCount(bitCount_), stream, 10400);
}
