/*
 * Presents a BLOB kept in an underlying stream as one seekable stream of its uncompressed bytes.
 * When Plain() is false, the value is a chain of blocks from the descriptor's start position, each
 * a header followed by its compressed bytes. Every block but the last holds exactly blockSize_
 * bytes, so byte p lies in block p / blockSize_. The constructor loads all headers into blocks_;
 * Read decompresses each block it touches, Write only appends, and SetSize extends with zero
 * blocks or truncates. Changed then brings the descriptor's size and count and the rate up to
 * date. A plain value passes calls to the underlying stream, offset by plainStart_.
 */
#include "dbengine/base/TQLMCompressedBLOBStream.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMCompression.h"
#include "dbengine/base/QLMStreams.h"

#include <algorithm>
#include <cstring>

namespace {

// The message reports the stream's current position and size, so it shows where the stream was
// left.
[[noreturn]] void RaisePosition(int32_t code, int64_t wanted, TQLMStream& stream) {
    throw EQLMException::CreateFmt(code,
                                   "Cannot set stream position to %d. Position = %d, Size = %d",
                                   {wanted, stream.Position(), stream.GetSize()});
}

[[noreturn]] void RaiseTooSmall(int32_t code, int64_t size, int64_t needed) {
    throw EQLMException::CreateFmt(code, "Stream size = %d too small. Should be at least = %d",
                                   {size, needed});
}

} // namespace

TQLMCompressedBLOBStream::TQLMCompressedBLOBStream(TQLMStream& underlying,
                                                   const TQLMCompressedBLOBDescriptor& descriptor,
                                                   bool newBlob, bool tolerateShortStream)
    : underlying_(underlying), descriptor_(descriptor), tolerateShortStream_(tolerateShortStream),
      plainStart_(descriptor.StartPosition), mode_(descriptor.CompressionMode),
      algorithm_(descriptor.CompressionAlgorithm) {
    // Moves the underlying stream to the value's start before either form reads anything.
    SetPositionExact(underlying_, 10103, plainStart_);
    if (!Plain()) {
        blockSize_ = descriptor_.BlockSize;
        // A block size that cannot be right (none, or negative) falls back to the mode's.
        if (blockSize_ <= 0)
            blockSize_ = DefaultCompressedBlockSize(mode_);
        // The block size in use is written back, so a saved descriptor records the size the blocks
        // were actually cut with.
        descriptor_.BlockSize = blockSize_;
        // A new value ignores any count its descriptor carried, so LoadHeaders reads no headers.
        if (newBlob)
            descriptor_.BlockCount = 0;
        SetBlockSize(blockSize_);
        LoadHeaders();
    } else {
        SetPositionExact(underlying_, 10079, plainStart_);
        // A stored plain value takes its size from the descriptor. Unless short streams are
        // tolerated, the underlying bytes after plainStart_ must cover that size.
        size_ = newBlob ? 0 : descriptor_.UncompressedSize;
        if (!newBlob && !tolerateShortStream_ && underlying_.GetSize() - plainStart_ < size_)
            RaiseTooSmall(10081, underlying_.GetSize(), plainStart_ + size_);
    }
    // Brings the descriptor's size and count and the rate in line with what was loaded.
    Changed();
}

// Walks the header chain from the start; each header gives the distance to the next one, which
// must equal its compressed size plus 20. With tolerateShortStream_, a truncated stream ends the
// walk at the last whole block and lowers BlockCount to match; without it, the walk raises.
void TQLMCompressedBLOBStream::LoadHeaders() {
    size_ = 0;
    compressedSize_ = 0;
    SetPositionExact(underlying_, 10080, plainStart_);
    blocks_.clear();
    const int64_t streamSize = underlying_.GetSize();
    for (int64_t i = 0; i < descriptor_.BlockCount; ++i) {
        const int64_t pos = underlying_.Position();
        // cut keeps the blocks read so far and makes the descriptor's count agree with them.
        auto cut = [&] { descriptor_.BlockCount = int64_t(blocks_.size()); };
        if (streamSize - pos < TQLMCompressedBlockHeader::kSize) {
            if (tolerateShortStream_)
                return cut();
            RaiseTooSmall(10082, streamSize, pos + TQLMCompressedBlockHeader::kSize);
        }
        uint8_t raw[TQLMCompressedBlockHeader::kSize];
        ReadBufferExact(raw, TQLMCompressedBlockHeader::kSize, underlying_, 10082);
        TBlock block{TQLMCompressedBlockHeader::LoadFrom(raw), pos};
        const auto& h = block.header;
        // The next header must lie where this one says, inside the stream
        // (a distance beyond it is not added up, where it could overflow).
        const bool inside = h.Distance >= 0 && h.Distance <= streamSize - pos;
        // streamSize + 1 marks a distance outside the stream, so the test below fails on next >
        // streamSize. Example: pos 100, Distance 50 and streamSize 120 give 50 > 20, so next = 121
        // and the block is refused.
        const int64_t next = inside ? pos + h.Distance : streamSize + 1;
        if (h.CompressedSize < 0 || h.Distance != int64_t(h.CompressedSize) + 20 ||
            next > streamSize) {
            // Only a self-consistent header whose data runs past the end counts as a short stream.
            // A header whose sizes disagree raises even when short streams are tolerated.
            if (tolerateShortStream_ && h.CompressedSize >= 0 &&
                h.Distance == int64_t(h.CompressedSize) + 20)
                return cut();
            RaisePosition(10083, next, underlying_);
        }
        // A block holds one byte at the least and the block size at the most:
        // another size is damage, refused before it enters the value's size
        // (a negative sum made a later SetSize extend the value without end).
        if (h.UncompressedSize <= 0 || h.UncompressedSize > blockSize_)
            throw EQLMException::CreateFmt(
                10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                {int64_t(blockSize_), h.UncompressedSize});
        // size_ is the sum of the blocks' sizes, so a last block shorter than blockSize_ gives the
        // value a partial tail.
        size_ += h.UncompressedSize;
        compressedSize_ += h.CompressedSize;
        blocks_.push_back(block);
        SetPositionExact(underlying_, 10083, next);
    }
}

// Reads and decompresses one block. It checks the header's sizes against the block size, the
// compressed length against the underlying stream, and the result against its CRC-32, and each
// failure raises its own code. The caller gets a new vector each time.
std::vector<uint8_t> TQLMCompressedBLOBStream::DecompressBlock(size_t index) {
    const TBlock& block = blocks_[index];
    const auto& h = block.header;
    const int64_t dataPos = block.position + TQLMCompressedBlockHeader::kSize;
    // Sizes are checked before anything is allocated for them: every block holds the
    // block size, the last one at most that.
    const bool last = index + 1 == blocks_.size();
    // Example with blockSize_ 65536: a middle block must hold exactly 65536 bytes, and the last
    // one anything from 1 to 65536.
    const bool lengthFits = last ? h.UncompressedSize > 0 && h.UncompressedSize <= blockSize_
                                 : h.UncompressedSize == blockSize_;
    if (!lengthFits)
        throw EQLMException::CreateFmt(
            10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
            {last ? int64_t(std::min<int64_t>(blockSize_, size_)) : int64_t(blockSize_),
             h.UncompressedSize});
    // Checked before the allocation below, so a damaged size cannot ask for more memory than the
    // stream holds.
    const int64_t available = underlying_.GetSize() - dataPos;
    if (h.CompressedSize <= 0 || h.CompressedSize > available)
        throw EQLMException::CreateFmt(
            10086,
            "Cannot read from stream. Position = %d, Stream size = %d, "
            "Block size = %d, Bytes Read = %d",
            {dataPos, underlying_.GetSize(), h.CompressedSize,
             std::max<int64_t>(0, std::min<int64_t>(available, h.CompressedSize))});
    std::vector<uint8_t> compressed(size_t(h.CompressedSize));
    SetPositionExact(underlying_, 10086, dataPos);
    ReadBufferExact(compressed.data(), h.CompressedSize, underlying_, 10086);
    std::vector<uint8_t> data;
    if (!DecompressBuffer(algorithm_, compressed.data(), compressed.size(), data,
                          size_t(h.UncompressedSize)))
        throw EQLMException::CreateFmt(10087,
                                       "Decompress buffer failed. CompAlg = %d, InSize = %d, "
                                       "OutSize = %d",
                                       {int(algorithm_), h.CompressedSize, h.UncompressedSize});
    // Decompression must give exactly the header's size, not only no more than the size passed to
    // it.
    if (int64_t(data.size()) != h.UncompressedSize)
        throw EQLMException::CreateFmt(
            10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
            {int64_t(data.size()), h.UncompressedSize});
    // The CRC covers the uncompressed bytes, as CompressInto computes it.
    const uint32_t crc = CalcCrc32(0, data.data(), data.size());
    if (crc != h.Crc32)
        throw EQLMException::CreateFmt(10089,
                                       "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                                       {int64_t(crc), int64_t(h.Crc32)});
    return data;
}

// Fills the block's header from data and leaves the compressed bytes in `compressed`. Nothing is
// written to the underlying stream here, so Truncate can write the block itself.
void TQLMCompressedBLOBStream::CompressInto(TBlock& block, const uint8_t* data, int32_t count,
                                            std::vector<uint8_t>& compressed) {
    block.header.UncompressedSize = count;
    block.header.Crc32 = CalcCrc32(0, data, size_t(count));
    // Output beyond the int32 range is refused because the header keeps CompressedSize as an
    // int32.
    if (!CompressBuffer(algorithm_, mode_, data, size_t(count), compressed) ||
        compressed.size() > 0x7FFFFFFF)
        throw EQLMException::CreateFmt(
            10085,
            "Compress buffer failed. CompAlg = %d, CompMode = %d, "
            "InSize = %d, OutSize = %d",
            {int(algorithm_), int(mode_), count, int64_t(compressed.size())});
    block.header.CompressedSize = int32_t(compressed.size());
    // Distance covers the header plus the compressed bytes: the step LoadHeaders takes to reach
    // the next header.
    block.header.Distance = int64_t(compressed.size()) + TQLMCompressedBlockHeader::kSize;
}

// Writes the header, then the data, at block.position, which the caller must have set.
void TQLMCompressedBLOBStream::WriteBlock(TBlock& block, const uint8_t* data, int32_t count) {
    std::vector<uint8_t> compressed;
    CompressInto(block, data, count, compressed);
    SetPositionExact(underlying_, 10099, block.position);
    uint8_t raw[TQLMCompressedBlockHeader::kSize];
    block.header.SaveTo(raw);
    WriteBufferExact(raw, TQLMCompressedBlockHeader::kSize, underlying_, 10100);
    WriteBufferExact(compressed.data(), block.header.CompressedSize, underlying_, 10101);
}

void TQLMCompressedBLOBStream::Changed() {
    if (!Plain()) {
        compressedSize_ = 0;
        for (const auto& b : blocks_)
            compressedSize_ += b.header.CompressedSize;
    } else {
        compressedSize_ = size_;
    }
    descriptor_.UncompressedSize = size_;
    descriptor_.BlockCount = int64_t(blocks_.size());
    // The rate is the percentage saved: 1000 bytes stored in 250 give (1 - 0.25) * 100 = 75. An
    // empty value rates 0.
    rate_ = size_ > 0 ? (1.0 - double(compressedSize_) / double(size_)) * 100.0 : 0.0;
}

int32_t TQLMCompressedBLOBStream::Read(void* buffer, int32_t count) {
    if (Plain()) {
        // Plain reads and writes go to the underlying stream at plainStart_ + position_. position_
        // is then taken back from where the underlying stream stopped.
        underlying_.SetPosition(plainStart_ + position_);
        int32_t n = underlying_.Read(buffer, count);
        position_ = underlying_.Position() - plainStart_;
        return n;
    }
    if (count <= 0 || position_ >= size_)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    // Starts at the block that holds position_, which relies on every block before the last being
    // full.
    size_t current = size_t(position_ / blockSize_);
    while (position_ < size_ && done < count) {
        if (current >= blocks_.size())
            throw EQLMException::CreateFmt(10090, "Cannot read from stream. ReadSize = %d", {0});
        // Each block is decompressed again on every call; nothing is kept between reads.
        std::vector<uint8_t> data = DecompressBlock(current);
        const int64_t offset = position_ % blockSize_;
        // n is bounded by the rest of the block, of the request, of the value and of the
        // decompressed bytes past offset. Example: blockSize_ 100, size_ 320, position 250 and
        // count 80 take 50 bytes from block 2, then 20 from block 3.
        int64_t n = std::min<int64_t>(
            {blockSize_ - offset, count - done, size_ - position_, int64_t(data.size()) - offset});
        if (n <= 0)
            throw EQLMException::CreateFmt(10090, "Cannot read from stream. ReadSize = %d", {n});
        std::memcpy(out + done, data.data() + offset, size_t(n));
        position_ += n;
        done += int32_t(n);
        ++current;
    }
    return done;
}

int32_t TQLMCompressedBLOBStream::Write(const void* buffer, int32_t count) {
    if (Plain()) {
        underlying_.SetPosition(plainStart_ + position_);
        int32_t n = underlying_.Write(buffer, count);
        position_ = underlying_.Position() - plainStart_;
        size_ = underlying_.GetSize() - plainStart_;
        Changed();
        return n;
    }
    // A write that starts before the end returns 0 and changes nothing.
    if (count < 1 || position_ < size_)
        return 0;
    // A gap past the end is first filled with zeros through SetSize. position_ is set back because
    // SetSize can lower it.
    if (position_ > size_) {
        const int64_t target = position_;
        SetSize(target);
        position_ = target;
        if (size_ != target)
            throw EQLMException::CreateFmt(10092, "Invalid stream size = %d. Should be = %d",
                                           {size_, target});
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    // Fill up the partial last block first.
    const int64_t partial = size_ % blockSize_;
    if (partial != 0 && !blocks_.empty()) {
        std::vector<uint8_t> data = DecompressBlock(blocks_.size() - 1);
        int32_t n = int32_t(std::min<int64_t>(count, blockSize_ - partial));
        data.insert(data.end(), in, in + n);
        WriteBlock(blocks_.back(), data.data(), int32_t(data.size()));
        done = n;
    }
    if (done < count) {
        // New blocks start right after the last block's data, or at plainStart_ when there are no
        // blocks.
        const int64_t end = blocks_.empty()
                                ? plainStart_
                                : blocks_.back().position + blocks_.back().header.Distance;
        SetPositionExact(underlying_, 10102, end);
        while (done < count) {
            int32_t n = std::min(blockSize_, count - done);
            TBlock block;
            // Each new block goes where the previous WriteBlock left the underlying stream.
            block.position = underlying_.Position();
            blocks_.push_back(block);
            WriteBlock(blocks_.back(), in + done, n);
            done += n;
        }
    }
    size_ += done;
    position_ += done;
    Changed();
    return done;
}

// Grows the value to size with zero bytes, appending through Write one piece per block boundary,
// then restores position_. Example: blockSize_ 100, size_ 250 and size 420 give pieces of 50, 100,
// 100 and 70... more exactly 50, 100 and 20 up to 420.
void TQLMCompressedBLOBStream::ExtendTo(int64_t size) {
    const int64_t extension = size - size_;
    if (extension <= 0)
        throw EQLMException::CreateFmt(
            10098,
            "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
            {size, size_, extension});
    const int64_t keep = position_;
    position_ = size_;
    std::vector<uint8_t> zeros(size_t(std::min<int64_t>(blockSize_, extension)), 0);
    while (size_ < size) {
        // Pieces end on block boundaries, so each fills the partial block or makes one.
        int64_t room = blockSize_ - size_ % blockSize_;
        int32_t piece = int32_t(std::min<int64_t>(room, size - size_));
        int64_t before = underlying_.Position();
        int32_t written = Write(zeros.data(), piece);
        if (written != piece)
            throw EQLMException::CreateFmt(10097,
                                           "Cannot write to stream. Position = %d, Stream size = "
                                           "%d, Block size = %d, Bytes Write = %d",
                                           {before, underlying_.GetSize(), piece, written});
    }
    position_ = keep;
}

// Cuts the value to k whole blocks plus a remainder r. Blocks past the one that holds the new end
// are dropped, and a partial block is recompressed with its first r bytes and rewritten after the
// underlying stream is cut at its start. Example: blockSize_ 100 and size 250 give k 2 and r 50,
// so three blocks remain and block 2 keeps 50 bytes.
void TQLMCompressedBLOBStream::Truncate(int64_t size) {
    const int64_t k = size / blockSize_;
    const int64_t r = size % blockSize_;
    const size_t remaining = size_t(k + (r > 0 ? 1 : 0));
    std::vector<uint8_t> compressed;
    if (r > 0) {
        // Read before the underlying stream is cut at this block's position below, since the cut
        // removes its old bytes.
        std::vector<uint8_t> data = DecompressBlock(size_t(k));
        CompressInto(blocks_[size_t(k)], data.data(), int32_t(r), compressed);
    }
    blocks_.resize(remaining);
    if (r > 0) {
        TBlock& block = blocks_.back();
        underlying_.SetSize(block.position);
        if (underlying_.GetSize() != block.position)
            throw EQLMException::CreateFmt(10093, "Invalid stream size = %d. Should be = %d",
                                           {underlying_.GetSize(), block.position});
        SetPositionExact(underlying_, 10094, block.position);
        uint8_t raw[TQLMCompressedBlockHeader::kSize];
        block.header.SaveTo(raw);
        if (underlying_.Write(raw, TQLMCompressedBlockHeader::kSize) !=
            TQLMCompressedBlockHeader::kSize)
            throw EQLMException(10095, "Error writing to stream");
        if (underlying_.Write(compressed.data(), block.header.CompressedSize) !=
            block.header.CompressedSize)
            throw EQLMException(10096, "Error writing to stream");
    }
}

void TQLMCompressedBLOBStream::SetSize(int64_t size) {
    // A negative size is taken as 0.
    if (size < 0)
        size = 0;
    if (Plain()) {
        underlying_.SetSize(plainStart_ + size);
    } else if (size > size_) {
        ExtendTo(size);
    } else if (size < size_) {
        Truncate(size);
    }
    // Set on every path. For a compressed value this is the size ExtendTo or Truncate produced;
    // for a plain one, Changed needs it because the underlying length is not read back.
    size_ = size;
    Changed();
    if (position_ > size_)
        position_ = size_;
}

// The target is worked out per origin. The compressed form stores any non-negative target, even
// one past the end, which a later Write closes with zeros. The plain form lets the underlying
// stream place the target and reads back where it landed.
int64_t TQLMCompressedBLOBStream::Seek(int64_t offset, TQLMSeekOrigin origin) {
    int64_t target = offset;
    if (origin == TQLMSeekOrigin::Current)
        target = position_ + offset;
    else if (origin == TQLMSeekOrigin::End)
        target = size_ + offset;
    if (Plain()) {
        underlying_.SetPosition(plainStart_ + std::max<int64_t>(0, target));
        position_ = underlying_.Position() - plainStart_;
        return position_;
    }
    position_ = target <= 0 ? 0 : target;
    return position_;
}
