/*
 * Gets and sets the signature and the password-check block in the header's raw bytes; the block is
 * copied whole, in and out, at offset 26.
 */
#include "dbengine/storage/TQLMDatabaseFileHeader.h"

#include "dbengine/base/QLMConstants.h"

// The check block must end exactly at the header's end (26 + 268 = 294), so both copies below stay
// inside Bytes.
static_assert(TQLMDatabaseFileHeader::kCheckBlockOffset + TQLMPasswordCheckBlock::kSize ==
              TQLMDatabaseFileHeader::kSize);

bool TQLMDatabaseFileHeader::HasSignature() const {
    // Only the first four bytes are compared.
    return std::memcmp(Bytes.data(), QLMDatabaseSignature.data(), 4) == 0;
}

void TQLMDatabaseFileHeader::SetSignature() {
    std::memcpy(Bytes.data(), QLMDatabaseSignature.data(), 4);
}

TQLMPasswordCheckBlock TQLMDatabaseFileHeader::CheckBlock() const {
    TQLMPasswordCheckBlock block;
    std::memcpy(block.Bytes.data(), &Bytes[kCheckBlockOffset], block.Bytes.size());
    return block;
}

void TQLMDatabaseFileHeader::SetCheckBlock(const TQLMPasswordCheckBlock& block) {
    std::memcpy(&Bytes[kCheckBlockOffset], block.Bytes.data(), block.Bytes.size());
}
