#pragma once

#include "dbengine/base/TQLMCompressedBLOBDescriptor.h"
#include "dbengine/base/TQLMCompressedBlockHeader.h"
#include "dbengine/base/TQLMStream.h"

#include <vector>

// Presents a compressed BLOB, a chain of independently compressed blocks in an
// underlying stream (not owned), as a stream of its uncompressed bytes. Only the blocks
// a read touches are decompressed; data are only ever appended, so appending recompresses
// no more than the partial last block. With algorithm NONE it is a plain window of the
// underlying stream from the start position.
//
// Damaged data never come back silently: a block whose stored sizes, length or CRC-32
// do not match raises before any of its bytes reach the caller, and no allocation is
// larger than the block size the BLOB declares.
class TQLMCompressedBLOBStream : public TQLMStream {
public:
    TQLMCompressedBLOBStream(TQLMStream& underlying, const TQLMCompressedBLOBDescriptor& descriptor,
                             bool newBlob, bool tolerateShortStream);

    int64_t GetSize() override { return size_; }
    void SetSize(int64_t size) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Appends at the end (a position past the end first extends with zeros); a position
    // inside the value writes nothing and returns 0.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;

    // The size of the underlying stream: what the owner stores.
    int64_t GetCompressedSize() { return underlying_.GetSize(); }
    // Kept current after every write and size change.
    const TQLMCompressedBLOBDescriptor& Descriptor() const { return descriptor_; }
    double CompressionRate() const { return rate_; }
    int64_t BlockCount() const { return int64_t(blocks_.size()); }
    const TQLMCompressedBlockHeader& BlockHeader(int64_t index) const {
        return blocks_[size_t(index)].header;
    }

private:
    struct TBlock {
        TQLMCompressedBlockHeader header;
        int64_t position = 0; // of the header in the underlying stream
    };

    bool Plain() const { return algorithm_ == 0; }
    void LoadHeaders();
    std::vector<uint8_t> DecompressBlock(size_t index);
    void CompressInto(TBlock& block, const uint8_t* data, int32_t count,
                      std::vector<uint8_t>& compressed);
    void WriteBlock(TBlock& block, const uint8_t* data, int32_t count);
    void ExtendTo(int64_t size);
    void Truncate(int64_t size);
    void Changed();

    TQLMStream& underlying_;
    TQLMCompressedBLOBDescriptor descriptor_;
    bool tolerateShortStream_;
    std::vector<TBlock> blocks_;
    int64_t size_ = 0;
    int64_t compressedSize_ = 0;
    int64_t plainStart_ = 0;
    int64_t position_ = 0;
    int32_t blockSize_ = 0;
    uint8_t mode_ = 0;
    uint8_t algorithm_ = 0;
    double rate_ = 0;
};
