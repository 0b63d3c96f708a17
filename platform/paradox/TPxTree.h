#pragma once

#include "platform/paradox/TPxHeader.h"

#include <cstdint>
#include <string>
#include <vector>

class TPxFile;

// The primary-index tree format shared by .PX files and the Y files of
// secondary indexes: entries (first key of a child block, child block, record
// count) in blocks, levels above the leaves until one root block remains.
class TPxTree {
public:
    struct Entry {
        std::string Key; // encoded key fields, as in the records
        uint16_t Child = 0;
        uint32_t Count = 0;
        bool operator==(const Entry&) const = default;
    };

    // The whole file (header followed by its blocks) for the given leaf
    // entries, shaped as a freshly rebuilt index: root in block 1, then the
    // levels below it, leaves last; every non-root block one entry short of full.
    // `syncByte` goes to 0x2C (the parent file's change counter).
    static std::string Build(const std::vector<TPxField>& keyFields,
                             const std::vector<Entry>& leaves, uint8_t fileType, uint8_t versionId,
                             uint8_t sortOrder, const std::string& name, uint8_t syncByte);

    // Reads the leaf entries of an existing tree in key order, checking every
    // size and block number it follows; raises EDBEngineError when the file is
    // damaged. `keySize` is what the parent's key fields take.
    static std::vector<Entry> ReadLeaves(const TPxFile& file, int keySize);

    static void PutShort(char* p, uint32_t value);
    static uint32_t GetShort(const char* p);
};
