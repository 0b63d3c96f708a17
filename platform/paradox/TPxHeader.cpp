/*
 * Builds fresh header blocks as byte strings, for data-format files (.DB, .Xnn) and for index
 * files (.PX, .Ynn). Both builders run Layout over a copy of the fields to get the record or key
 * size, then fill the fixed part at the pxh offsets. They append the field type and size pairs,
 * pointer slots and a name area sized by version, then pad to a multiple of 0x800 with Sized. The
 * used-byte count is stored before padding and the header size after it. BlockSizeCodeFor
 * separately picks a block size code for a record size.
 */
#include "platform/paradox/TPxHeader.h"

#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxCodec.h"

#include <ctime>

namespace {

// Put16 and Put32 write inside the string, which must already reach offset plus the width; they
// never grow it, unlike the push_back calls below.
void Put16(std::string& h, int offset, uint16_t v) {
    TPxCodec::PutU16(&h[offset], v);
}

void Put32(std::string& h, int offset, uint32_t v) {
    TPxCodec::PutU32(&h[offset], v);
}

// Headers are 0x800 bytes, or the next multiple of 0x800 that holds them.
std::string Sized(std::string body) {
    // For example, a 0x900-byte body grows to 0x1000 with zero bytes, and a body of exactly 0x800
    // keeps that size.
    size_t size = 0x800;
    while (size < body.size()) {
        size += 0x800;
    }
    body.resize(size, '\0');
    return body;
}

} // namespace

bool TPxHeader::Layout(std::vector<TPxField>& fields, int& recordSize) {
    // Offsets build up in field order; sizes 10 and 4 give offsets 0 and 10 and a record size of
    // 14. The first unknown type stops the loop and leaves later fields unset.
    recordSize = 0;
    for (TPxField& field : fields) {
        field.Size = TPxCodec::RecordSize(field.Type, field.SizeByte);
        if (field.Size < 0) {
            return false;
        }
        field.Offset = recordSize;
        recordSize += field.Size;
    }
    return true;
}

uint8_t TPxHeader::BlockSizeCodeFor(int recordSize) {
    // Two KiB blocks as usual; larger records get blocks that hold a few of them.
    for (uint8_t code = 2; code < 32; code *= 2) {
        // For 700-byte records, code 2 holds 2042/700 = 2 records, too few, so code 4 with
        // 4090/700 = 5 is chosen. Codes 2, 4, 8 and 16 are tested; 32 is returned untested.
        if ((code * 1024 - 6) / recordSize >= 3) {
            return code;
        }
    }
    return 32;
}

std::string TPxHeader::BuildData(const TPxHeaderSpec& layout) {
    // A copy, so Layout's Size and Offset writes leave the caller's spec as it was.
    std::vector<TPxField> fields = layout.Fields;
    int recordSize = 0;
    if (!Layout(fields, recordSize)) {
        throw EDBEngineError("Invalid field type in table definition");
    }
    const int nf = static_cast<int>(fields.size());
    // Starts at ExtendedEnd (0x78) bytes so that every fixed and extended offset written below
    // already exists; the field list is appended after it.
    std::string h(pxh::ExtendedEnd, '\0');
    Put16(h, pxh::RecordSize, static_cast<uint16_t>(recordSize));
    h[pxh::FileType] = static_cast<char>(layout.FileType);
    h[pxh::BlockSizeCode] = static_cast<char>(layout.BlockSizeCode);
    Put16(h, 0x12, 3);
    h[pxh::IndexFieldNumber] = static_cast<char>(layout.IndexFieldNumber);
    Put16(h, pxh::NumFields, static_cast<uint16_t>(nf));
    Put16(h, pxh::KeyFields, static_cast<uint16_t>(layout.KeyFields));
    Put32(h, pxh::Encryption1, 0xFF00FF00u); // bytes 00 FF 00 FF: the key is at 0x5C
    h[pxh::SortOrder] = static_cast<char>(layout.SortOrder);
    h[pxh::ChangeCount1] = 1;
    h[pxh::ChangeCount2] = 1;
    // Only file types 3, 5, 6 and 8 get 0xFF here; the others keep 0.
    if (layout.FileType == 3 || layout.FileType == 5 || layout.FileType == 6 ||
        layout.FileType == 8) {
        h[pxh::IndexSync] = static_cast<char>(0xFF);
    }
    h[pxh::VersionId] = static_cast<char>(layout.VersionId);
    // These two bytes are set only when there is no key; an encrypted table keeps them 0.
    if (layout.CryptKey == 0) {
        h[0x3E] = 0x1F;
        h[0x3F] = 0x0F;
    }
    h[pxh::IndexFlags] = static_cast<char>(layout.IndexFlags);
    h[0x56] = 0x20;
    // Version 12 (Level7) and above get 0x010C, 10 and 11 get 0x010B, and lower versions get
    // 0x0109; the same word goes at 0x58 and at 0x5A.
    uint16_t versionWord =
        layout.VersionId >= pxh::Level7 ? 0x010C : (layout.VersionId >= 10 ? 0x010B : 0x0109);
    Put16(h, 0x58, versionWord);
    Put16(h, 0x5A, versionWord);
    Put32(h, pxh::Encryption2, layout.CryptKey);
    // Seconds since the epoch, cut to 32 bits, so two builds of the same spec can differ here.
    Put32(h, 0x60, static_cast<uint32_t>(std::time(nullptr)));
    Put16(h, 0x64, static_cast<uint16_t>(nf + 1));
    Put16(h, pxh::CodePage, layout.CodePage);
    h[0x6C] = 1;
    h[0x6D] = 1;
    Put16(h, 0x70, 1);

    // Type and size-byte pairs in field order, starting right at 0x78.
    for (const TPxField& field : fields) {
        h.push_back(static_cast<char>(field.Type));
        h.push_back(static_cast<char>(field.SizeByte));
    }
    h.append(4, '\0');                           // table name pointer
    h.append(static_cast<size_t>(4 * nf), '\0'); // field name pointers
    // The name is cut one short of the area so a zero byte always ends it: at most 260 characters
    // at level 7 or above, 78 below.
    std::string name =
        layout.TableName.substr(0, static_cast<size_t>(NameAreaSize(layout.VersionId) - 1));
    name.resize(static_cast<size_t>(NameAreaSize(layout.VersionId)), '\0');
    h += name;
    for (const TPxField& field : fields) {
        // Names are cut to 25 characters and each ends in a zero byte, so the list takes variable
        // space.
        h += field.Name.substr(0, 25);
        h.push_back('\0');
    }
    // Offsets stored in the header are counted from 0x58, the end of the fixed part, not from the
    // header's start; 0x6E and 0x68 follow the same rule.
    Put16(h, 0x66, static_cast<uint16_t>(h.size() - 0x58));
    for (int i = 0; i < nf; ++i) {
        // Entries missing from FieldNumbers fall back to position plus one, so an empty or short
        // list is completed as 1..n; each number is written low byte first.
        uint16_t number = i < static_cast<int>(layout.FieldNumbers.size())
                              ? layout.FieldNumbers[i]
                              : static_cast<uint16_t>(i + 1);
        h.push_back(static_cast<char>(number & 0xFF));
        h.push_back(static_cast<char>(number >> 8));
    }
    Put16(h, 0x6E, static_cast<uint16_t>(h.size() - 0x58));
    h += layout.SortOrderId;
    h.push_back('\0');
    // Only types 6 and 8 carry an index name; for the others 0x68 stays 0.
    if (layout.FileType == 6 || layout.FileType == 8) {
        Put16(h, 0x68, static_cast<uint16_t>(h.size() - 0x58));
        h += layout.IndexName;
        h.push_back('\0');
    }
    // The used count is the content length before padding, while HeaderSize gets the padded
    // length, e.g. 0x1A0 used bytes in an 0x800 header.
    Put16(h, pxh::UsedHeaderBytes, static_cast<uint16_t>(h.size()));
    std::string sized = Sized(std::move(h));
    Put16(sized, pxh::HeaderSize, static_cast<uint16_t>(sized.size()));
    return sized;
}

std::string TPxHeader::BuildIndex(const std::vector<TPxField>& keyFields, uint8_t versionId,
                                  uint8_t fileType, uint8_t sortOrder, const std::string& name) {
    std::vector<TPxField> fields = keyFields;
    int keySize = 0;
    if (!Layout(fields, keySize)) {
        throw EDBEngineError("Invalid key field type");
    }
    // Index headers stop at FixedPart with no extended part, so the field pairs start at 0x58.
    std::string h(pxh::FixedPart, '\0');
    // Each entry is the key plus 6 bytes; a 4-byte key gives 10.
    Put16(h, pxh::RecordSize, static_cast<uint16_t>(keySize + 6));
    h[pxh::FileType] = static_cast<char>(fileType);
    // Index files always get code 2, whatever the key size.
    h[pxh::BlockSizeCode] = 2;
    Put16(h, 0x12, 4);
    Put16(h, pxh::IndexRoot, 1);
    Put16(h, pxh::NumFields, static_cast<uint16_t>(fields.size()));
    h[pxh::SortOrder] = static_cast<char>(sortOrder);
    h[pxh::VersionId] = static_cast<char>(versionId);
    Put32(h, pxh::AutoIncrement, 1);
    for (const TPxField& field : fields) {
        h.push_back(static_cast<char>(field.Type));
        h.push_back(static_cast<char>(field.SizeByte));
    }
    // A single four-byte zero slot, with no field name pointers or field names, unlike BuildData.
    h.append(4, '\0');
    std::string area = name.substr(0, static_cast<size_t>(NameAreaSize(versionId) - 1));
    area.resize(static_cast<size_t>(NameAreaSize(versionId)), '\0');
    h += area;
    Put16(h, pxh::UsedHeaderBytes, static_cast<uint16_t>(h.size()));
    std::string sized = Sized(std::move(h));
    Put16(sized, pxh::HeaderSize, static_cast<uint16_t>(sized.size()));
    return sized;
}
