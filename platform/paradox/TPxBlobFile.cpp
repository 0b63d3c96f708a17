/*
 * Reads and writes the values of a Paradox .MB file in 4096-byte blocks, passing each block
 * through TPxCrypt when the file has a key. Block 0 is a header whose counter NextMod bumps on
 * every write. A value is then either appended as a type-2 run of blocks of its own or put in a
 * slot of a type-3 block shared by small values; current3_ remembers that block for the next small
 * writes. The returned pointer holds the block offset in its top 24 bits and 0xFF or the slot
 * number in its low byte, and Read and Free take it apart again.
 */
#include "platform/paradox/TPxBlobFile.h"

#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxCodec.h"
#include "platform/paradox/TPxCrypt.h"

#include <cstring>

namespace {

constexpr size_t kBlock = 4096;
constexpr int kSlots = 64;
// The slot table starts at byte 12 and holds 64 slots of 5 bytes, so it ends at byte 332; 21 is
// the first 16-byte chunk past it, at byte 336.
constexpr int kFirstChunk = 21;
constexpr uint32_t kSmallLimit = 2048;

std::string FreshHeader() {
    std::string h(kBlock, '\0');
    const unsigned char start[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29, 0x00,
                                   0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x40, 0x00, 0x00, 0x08};
    std::memcpy(h.data(), start, sizeof start);
    h[0x29] = static_cast<char>(0xA1);
    h[0x2A] = 0x02;
    return h;
}

[[noreturn]] void Damaged(const std::string& path, const std::string& what) {
    throw EDBEngineError("Blob file " + path + ": " + what);
}

} // namespace

TPxBlobFile::TPxBlobFile(const std::string& path, bool writable, uint32_t key)
    : file_(path, writable ? TPxFile::Access::ReadWrite : TPxFile::Access::Read), key_(key) {
    uint64_t size = file_.Size();
    if (size < kBlock || size % kBlock != 0) {
        Damaged(path, "its size " + std::to_string(size) + " is not a whole number of blocks");
    }
    std::string header = ReadBlocks(0, 1);
    // A header whose first byte is not zero after decryption is reported as a file opened with the
    // wrong key, or a damaged one.
    if (header[0] != 0) {
        Damaged(path, "the header block is missing (wrong password?)");
    }
}

void TPxBlobFile::Create(const std::string& path, uint32_t key) {
    TPxFile file(path, TPxFile::Access::Create);
    std::string header = FreshHeader();
    if (key != 0) {
        TPxCrypt::EncryptBlobChunks(header.data(), header.size(), key);
    }
    file.WriteAt(0, header.data(), header.size());
}

std::string TPxBlobFile::ReadBlocks(uint64_t offset, size_t count) const {
    std::string data(count * kBlock, '\0');
    file_.ReadAt(offset, data.data(), data.size());
    if (key_ != 0) {
        TPxCrypt::DecryptBlobChunks(data.data(), data.size(), key_);
    }
    return data;
}

// Takes the data by value because encryption works in place on it.
void TPxBlobFile::WriteBlocks(uint64_t offset, std::string data) {
    if (key_ != 0) {
        TPxCrypt::EncryptBlobChunks(data.data(), data.size(), key_);
    }
    file_.WriteAt(offset, data.data(), data.size());
}

uint16_t TPxBlobFile::NextMod() {
    std::string header = ReadBlocks(0, 1);
    // The 16-bit counter at byte 3 wraps from 65535 to 1, never to 0.
    uint16_t mod = static_cast<uint16_t>(TPxCodec::GetU16(header.data() + 3) + 1);
    if (mod == 0) {
        mod = 1;
    }
    TPxCodec::PutU16(header.data() + 3, mod);
    WriteBlocks(0, header);
    return mod;
}

TPxBlobFile::Ref TPxBlobFile::Write(const std::string& data) {
    if (data.size() > 0x7FFFFFFF) {
        throw EDBEngineError("Blob value too large");
    }
    uint16_t mod = NextMod();
    return data.size() > kSmallLimit ? WriteLarge(data, mod) : WriteSmall(data, mod);
}

TPxBlobFile::Ref TPxBlobFile::WriteLarge(const std::string& data, uint16_t mod) {
    uint64_t offset = file_.Size();
    // The pointer keeps the offset in its top 24 bits (Read masks with 0xFFFFFF00), so the new run
    // must end below that limit.
    if (offset + data.size() + 9 + kBlock > 0xFFFFFF00ull) {
        throw EDBEngineError("Blob file " + Path() + " is full");
    }
    // A 9-byte head (type, block count, length, mod) comes before the data: 5000 bytes need 5009,
    // so 2 blocks.
    size_t blocks = (data.size() + 9 + kBlock - 1) / kBlock;
    std::string run(blocks * kBlock, '\0');
    run[0] = 2;
    TPxCodec::PutU16(run.data() + 1, static_cast<uint16_t>(blocks));
    TPxCodec::PutU32(run.data() + 3, static_cast<uint32_t>(data.size()));
    TPxCodec::PutU16(run.data() + 7, mod);
    std::memcpy(run.data() + 9, data.data(), data.size());
    WriteBlocks(offset, std::move(run));
    // Offsets are multiples of 4096, so the low byte is free; 0xFF there marks a block run,
    // because slot numbers only go up to 63.
    return Ref{static_cast<uint32_t>(offset) | 0xFFu, mod};
}

TPxBlobFile::Ref TPxBlobFile::WriteSmall(const std::string& data, uint16_t mod) {
    // A 100-byte value takes 7 chunks of 16, and the last chunk holds 100 - 96 = 4 bytes, which
    // becomes the slot's tail byte.
    int chunks = static_cast<int>((data.size() + 15) / 16);
    std::string block;
    int slot = -1;
    int chunk = kFirstChunk;
    if (current3_ != 0) {
        block = ReadBlocks(current3_, 1);
        // Slots are handed out from 63 downwards, data placed upwards.
        for (int i = 0; i < kSlots; ++i) {
            const char* s = block.data() + 12 + 5 * i;
            auto at = static_cast<unsigned char>(s[0]);
            if (at != 0) {
                // The next chunk lies past the highest used one, so chunks of freed slots inside
                // the block are never reused.
                chunk = std::max(chunk, at + static_cast<unsigned char>(s[1]));
            }
        }
        for (int i = kSlots - 1; i >= 0 && slot < 0; --i) {
            if (block[12 + 5 * i] == 0) {
                slot = i;
            }
        }
        // With no free slot, or too little room before chunk 256 (byte 4096), a new block is
        // started.
        if (slot < 0 || chunk + chunks > 256) {
            current3_ = 0;
        }
    }
    if (current3_ == 0) {
        current3_ = file_.Size();
        if (current3_ + kBlock > 0xFFFFFF00ull) {
            throw EDBEngineError("Blob file " + Path() + " is full");
        }
        block.assign(kBlock, '\0');
        block[0] = 3;
        TPxCodec::PutU16(block.data() + 1, 1);
        slot = kSlots - 1;
        chunk = kFirstChunk;
    }
    // A slot holds the first chunk, the chunk count, the mod number and the byte count of the last
    // chunk.
    char* s = block.data() + 12 + 5 * slot;
    s[0] = static_cast<char>(chunk);
    s[1] = static_cast<char>(chunks);
    TPxCodec::PutU16(s + 2, mod);
    s[4] = static_cast<char>(data.size() - static_cast<size_t>(chunks - 1) * 16);
    std::memcpy(block.data() + static_cast<size_t>(chunk) * 16, data.data(), data.size());
    WriteBlocks(current3_, std::move(block));
    return Ref{static_cast<uint32_t>(current3_) | static_cast<uint32_t>(slot), mod};
}

std::string TPxBlobFile::Read(uint32_t pointer, uint32_t length) const {
    // Offset 0 is the header block, so a pointer to it names no value.
    uint64_t offset = pointer & 0xFFFFFF00u;
    uint32_t index = pointer & 0xFFu;
    uint64_t size = file_.Size();
    if (offset == 0 || offset % kBlock != 0 || offset + kBlock > size) {
        Damaged(Path(),
                "a record refers to offset " + std::to_string(offset) + " outside the file");
    }
    std::string first = ReadBlocks(offset, 1);
    auto type = static_cast<unsigned char>(first[0]);
    if (index == 0xFF) {
        uint32_t stored = TPxCodec::GetU32(first.data() + 3);
        uint16_t blocks = TPxCodec::GetU16(first.data() + 1);
        // The stored length must equal the descriptor's, and the run must hold the 9-byte head
        // plus that length and lie inside the file.
        if (type != 2 || stored != length ||
            static_cast<uint64_t>(blocks) * kBlock < length + 9ull ||
            offset + static_cast<uint64_t>(blocks) * kBlock > size) {
            Damaged(Path(),
                    "the blob at offset " + std::to_string(offset) + " does not match its record");
        }
        std::string run = blocks > 1 ? ReadBlocks(offset, blocks) : first;
        return run.substr(9, length);
    }
    if (type != 3 || index >= kSlots) {
        Damaged(Path(),
                "the blob at offset " + std::to_string(offset) + " does not match its record");
    }
    const char* s = first.data() + 12 + 5 * index;
    auto chunk = static_cast<unsigned char>(s[0]);
    auto chunks = static_cast<unsigned char>(s[1]);
    auto tail = static_cast<unsigned char>(s[4]);
    // 7 chunks with a tail of 4 give 6 * 16 + 4 = 100 bytes.
    uint32_t stored = chunks == 0 ? 0 : (chunks - 1u) * 16u + tail;
    if (chunk == 0 || chunks == 0 || tail < 1 || tail > 16 || chunk + chunks > 256 ||
        stored != length) {
        Damaged(Path(), "slot " + std::to_string(index) + " at offset " + std::to_string(offset) +
                            " does not match its record");
    }
    return first.substr(static_cast<size_t>(chunk) * 16, length);
}

void TPxBlobFile::Free(uint32_t pointer) {
    uint64_t offset = pointer & 0xFFFFFF00u;
    uint32_t index = pointer & 0xFFu;
    if (offset == 0 || offset % kBlock != 0 || offset + kBlock > file_.Size()) {
        return;
    }
    std::string block = ReadBlocks(offset, 1);
    if (index == 0xFF) {
        if (block[0] == 2) {
            block[0] = 4; // the length stays
            WriteBlocks(offset, std::move(block));
        }
        return;
    }
    if (block[0] != 3 || index >= kSlots) {
        return;
    }
    // A zero first-chunk byte is what marks a slot free; the rest of the slot is left as it was.
    block[12 + 5 * index] = 0;
    bool empty = true;
    for (int i = 0; i < kSlots; ++i) {
        empty = empty && block[12 + 5 * i] == 0;
    }
    // An emptied block is marked type 4, except the block WriteSmall is still filling, which stays
    // type 3 so that its slots can still be handed out.
    if (empty && offset != current3_) {
        block[0] = 4;
    }
    WriteBlocks(offset, std::move(block));
}
