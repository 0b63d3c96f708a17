#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One field as a table header describes it.
struct TPxField {
    std::string Name;
    uint8_t Type = 0;
    uint8_t SizeByte = 0;
    int Size = 0;   // bytes in the record
    int Offset = 0; // from the record's start
};

// Header offsets shared by every file of the family.
namespace pxh {
constexpr int RecordSize = 0x00, HeaderSize = 0x02, FileType = 0x04, BlockSizeCode = 0x05,
              NumRecords = 0x06, UsedBlocks = 0x0A, FileBlocks = 0x0C, FirstBlock = 0x0E,
              LastBlock = 0x10, IndexFieldNumber = 0x15, IndexRoot = 0x1E, IndexLevels = 0x20,
              NumFields = 0x21, KeyFields = 0x23, Encryption1 = 0x25, SortOrder = 0x29,
              IndexSync = 0x2C, ChangeCount1 = 0x2D, ChangeCount2 = 0x2E, XSync = 0x2F,
              VersionId = 0x39, MaxBlocks = 0x3A, AutoIncrement = 0x49, FirstFreeBlock = 0x4D,
              UsedHeaderBytes = 0x51, IndexFlags = 0x55, Encryption2 = 0x5C, CodePage = 0x6A;
constexpr int FixedPart = 0x58;
constexpr int ExtendedEnd = 0x78;
constexpr uint8_t Level7 = 12;
} // namespace pxh

// What a data-format file (.DB or .Xnn) holds in its header, and how one is made.
struct TPxHeaderSpec {
    uint8_t FileType = 2;
    uint8_t BlockSizeCode = 2;
    uint8_t VersionId = pxh::Level7;
    std::vector<TPxField> Fields;
    int KeyFields = 0;
    std::string TableName;              // stored in the name area
    std::vector<uint16_t> FieldNumbers; // empty: 1..n
    std::string IndexName;              // composite secondary indexes only
    uint8_t IndexFieldNumber = 0;
    uint8_t IndexFlags = 0;
    uint32_t CryptKey = 0;
    uint8_t SortOrder = 0x00;
    std::string SortOrderId = "ascii";
    uint16_t CodePage = 1252;
};

class TPxHeader {
public:
    // A fresh header for a .DB or X file with no blocks (level >= 4 layout).
    static std::string BuildData(const TPxHeaderSpec& layout);
    // A fresh header for a .PX or Y file over the given key fields.
    static std::string BuildIndex(const std::vector<TPxField>& keyFields, uint8_t versionId,
                                  uint8_t fileType, uint8_t sortOrder, const std::string& name);

    // Sets the record size and field offsets from the types; false for an unknown type.
    static bool Layout(std::vector<TPxField>& fields, int& recordSize);
    static int NameAreaSize(uint8_t versionId) { return versionId >= pxh::Level7 ? 261 : 79; }
    static bool HasExtendedPart(uint8_t versionId) { return versionId >= 5; }
    static uint8_t BlockSizeCodeFor(int recordSize);
};
