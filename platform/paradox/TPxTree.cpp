/*
 * Writes and reads the tree stored in Paradox primary-index files. Build hands the leaf entries to
 * TPxIndexTree, which rebuilds the levels above them and returns the whole file image. ReadLeaves
 * goes the other way. It takes the sizes, block count, encryption key, level count and root block
 * from the fixed header. TreeReader then walks down from the root, decrypting each block when a
 * key is set and collecting the entries found at level 1 in order. PutShort and GetShort encode
 * each entry's two-byte child and count fields.
 */
#include "platform/paradox/TPxTree.h"

#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxCodec.h"
#include "platform/paradox/TPxCrypt.h"
#include "platform/paradox/TPxFile.h"
#include "platform/paradox/TPxIndexTree.h"

#include <algorithm>
#include <cstring>

// Stores the value big-endian with the top bit flipped, saturating at 0xFFFF. For example, 5
// becomes bytes 0x80 0x05, and 70000 is clamped to 0xFFFF, which is stored as 0x7F 0xFF.
void TPxTree::PutShort(char* p, uint32_t value) {
    uint16_t v = static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF));
    p[0] = static_cast<char>((v >> 8) ^ 0x80);
    p[1] = static_cast<char>(v & 0xFF);
}

// Undoes PutShort by flipping the high byte back, so bytes 0x80 0x05 read as 5.
uint32_t TPxTree::GetShort(const char* p) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(p[0]) ^ 0x80) << 8) |
           static_cast<unsigned char>(p[1]);
}

std::string TPxTree::Build(const std::vector<TPxField>& keyFields, const std::vector<Entry>& leaves,
                           uint8_t fileType, uint8_t versionId, uint8_t sortOrder,
                           const std::string& name, uint8_t syncByte) {
    TPxIndexTree tree(keyFields, fileType, versionId, sortOrder, name);
    tree.Rebuild(leaves);
    return tree.Image(syncByte);
}

namespace {

// Holds the header values one walk needs plus the collected leaves. visits counts the blocks read,
// so a cycle of child links ends in an error instead of endless recursion.
struct TreeReader {
    const TPxFile& file;
    int headerSize;
    int blockSize;
    int recordSize;
    int keySize;
    uint32_t fileBlocks;
    uint32_t key;
    std::vector<TPxTree::Entry> leaves;
    int visits = 0;

    // Block numbers start at 1 right after the header, so block n lies at headerSize +
    // (n-1)*blockSize. With a 2048-byte header and 1024-byte blocks, block 3 starts at byte 4096.
    // Block 0, or any number beyond fileBlocks, raises an error.
    std::string Block(uint32_t number) {
        if (number < 1 || number > fileBlocks) {
            throw EDBEngineError("Index file " + file.Path() + " refers to block " +
                                 std::to_string(number) + " outside the file");
        }
        std::string data(static_cast<size_t>(blockSize), '\0');
        file.ReadAt(static_cast<uint64_t>(headerSize) +
                        static_cast<uint64_t>(number - 1) * static_cast<uint64_t>(blockSize),
                    data.data(), data.size());
        // A zero key means the file is unencrypted; otherwise the block number also feeds the
        // decryption.
        if (key != 0) {
            TPxCrypt::DecryptBlock(data.data(), data.size(), key, number);
        }
        return data;
    }

    void Walk(uint32_t number, int level) {
        // Reading more blocks than the file holds (plus one) means some block was reached twice. A
        // level below 1 means the child links go deeper than the header's level count.
        if (++visits > static_cast<int>(fileBlocks) + 1 || level < 1) {
            throw EDBEngineError("Index file " + file.Path() + " has a damaged tree");
        }
        std::string data = Block(number);
        // The word at offset 4 is the offset of the last entry within the entry area; a negative
        // value marks an empty block.
        auto last = static_cast<int16_t>(TPxCodec::GetU16(data.data() + 4));
        if (last < 0) {
            return; // empty block
        }
        // Entries start at byte 6. With recordSize 10, last 20 gives 3 entries ending at byte 36,
        // which must fit inside the block.
        if (last % recordSize != 0 || last + recordSize > blockSize - 6) {
            throw EDBEngineError("Index file " + file.Path() + " has a damaged block " +
                                 std::to_string(number));
        }
        int count = last / recordSize + 1;
        for (int i = 0; i < count; ++i) {
            const char* r = data.data() + 6 + i * recordSize;
            TPxTree::Entry e;
            e.Key.assign(r, static_cast<size_t>(keySize));
            e.Child = static_cast<uint16_t>(TPxTree::GetShort(r + keySize));
            e.Count = TPxTree::GetShort(r + keySize + 2);
            // Entries at level 1 are leaves. Above that level, each entry's child block is walked
            // in turn, which yields the leaves in key order.
            if (level == 1) {
                leaves.push_back(e);
            } else {
                Walk(e.Child, level - 1);
            }
        }
    }
};

} // namespace

std::vector<TPxTree::Entry> TPxTree::ReadLeaves(const TPxFile& file, int keySize) {
    char h[pxh::FixedPart];
    file.ReadAt(0, h, sizeof h);
    TreeReader reader{file, 0, 0, 0, keySize, 0, 0, {}, 0};
    reader.headerSize = TPxCodec::GetU16(h + pxh::HeaderSize);
    reader.blockSize = static_cast<unsigned char>(h[pxh::BlockSizeCode]) * 1024;
    reader.recordSize = TPxCodec::GetU16(h + pxh::RecordSize);
    reader.fileBlocks = TPxCodec::GetU16(h + pxh::FileBlocks);
    reader.key = TPxCodec::GetU32(h + pxh::Encryption1);
    int levels = static_cast<unsigned char>(h[pxh::IndexLevels]);
    uint32_t root = TPxCodec::GetU16(h + pxh::IndexRoot);
    // Each entry must be exactly keySize + 6 bytes and fit after the 6-byte block header, and
    // blocks must be between 1 and 32 KB.
    if (reader.headerSize < pxh::FixedPart || reader.blockSize < 1024 ||
        reader.blockSize > 32 * 1024 || reader.recordSize != keySize + 6 ||
        reader.recordSize > reader.blockSize - 6) {
        throw EDBEngineError("Index file " + file.Path() + " has a damaged header");
    }
    // With no levels or no records there is no tree to walk, so the result is an empty list.
    if (levels == 0 || TPxCodec::GetU32(h + pxh::NumRecords) == 0) {
        return {};
    }
    reader.Walk(root, levels);
    return reader.leaves;
}
