/*
 * Reads the marker of an 8-byte BLOB slot and reads or writes an in-memory address in the slot's
 * first six bytes.
 */
#include "dbengine/storage/QLMBlobSlot.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/QLMBytes.h"

#include <cstring>

namespace {

// The low 48 bits: the part of an address that the slot's six bytes hold.
constexpr uint64_t kAddressMask = (uint64_t{1} << 48) - 1;

} // namespace

uint16_t GetBlobSlotMarker(const void* slot) {
    return GetLE<uint16_t>(static_cast<const uint8_t*>(slot) + QLMBlobMarkerOffset);
}

bool BlobSlotHoldsValue(const void* slot) {
    return GetBlobSlotMarker(slot) == QLMBlobInMemoryMarker;
}

bool BlobSlotHoldsReference(const void* slot) {
    return GetBlobSlotMarker(slot) == QLMBlobStoredMarker;
}

void* GetBlobSlotValue(const void* slot) {
    uint64_t address = 0;
    // Six bytes go into a zeroed 64-bit value, so the top two bytes read as zero; on little-endian
    // machines the copied bytes are the low ones.
    std::memcpy(&address, slot, 6);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

void SetBlobSlotValue(void* slot, void* value) {
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    // An address with any of its top 16 bits set would lose them in six bytes, so it is refused
    // before the slot is touched.
    if ((address & ~kAddressMask) != 0)
        throw EQLMException(10507, "Error - BLOB value address does not fit the record buffer");
    std::memcpy(slot, &address, 6);
    PutLE<uint16_t>(static_cast<uint8_t*>(slot) + QLMBlobMarkerOffset, QLMBlobInMemoryMarker);
}
