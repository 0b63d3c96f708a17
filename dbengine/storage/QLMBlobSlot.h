#pragma once

#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>
#include <cstring>

// The 8 bytes of a BLOB column in a record buffer: 6 bytes that hold either
// the reference of the stored item (a TQLMRecordID) or the address of an
// in-memory value, then a 16-bit marker that tells which. An in-memory value
// is one engine memory block: a 12-byte header (int32 block count, Int64
// uncompressed size) followed by the stored bytes of the value.
//
// Addresses are kept in 48 bits, which holds every user-space address of
// the 64-bit machines the engine runs on; one that does not fit is refused.
constexpr uint16_t QLMBlobInMemoryMarker = 0x0F0F;
constexpr uint16_t QLMBlobStoredMarker = 0xF0F0;
constexpr int32_t QLMBlobMarkerOffset = 6;
constexpr int32_t QLMBlobValueHeaderSize = 12;

uint16_t GetBlobSlotMarker(const void* slot);
bool BlobSlotHoldsValue(const void* slot);
bool BlobSlotHoldsReference(const void* slot);
// The in-memory value's block (only when the slot holds a value).
void* GetBlobSlotValue(const void* slot);
// Stores the address and the in-memory marker; an address of more than 48
// bits raises 10507.
void SetBlobSlotValue(void* slot, void* value);
// Inline, as the next two: every row read of a table with BLOB columns
// passes its references.
inline TQLMRecordID GetBlobSlotReference(const void* slot) {
    TQLMRecordID reference;
    std::memcpy(&reference, slot, sizeof reference);
    return reference;
}
// Stores the reference and the stored marker.
inline void SetBlobSlotReference(void* slot, const TQLMRecordID& reference) {
    std::memcpy(slot, &reference, sizeof reference);
    const uint16_t marker = QLMBlobStoredMarker; // little-endian, as the file
    std::memcpy(static_cast<uint8_t*>(slot) + QLMBlobMarkerOffset, &marker, sizeof marker);
}
