// TPxTableFile: the primary index (.PX) and the secondary indexes (.Xnn/.Ynn,
// .XGn/.YGn) kept in step with the table.

#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxCodec.h"
#include "platform/paradox/TPxTableFile.h"
#include "platform/paradox/TPxTree.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

// Where the original engine keeps these two options is not known; this engine
// marks them in the X file's flag byte (0x55) next to the descending bit.
constexpr uint8_t kFlagComposite = 0x01;
// Bits of the index flag byte: WriteSecondary sets them from the index options and
// ReadSecondaryDefinition reads back the descending, case-insensitive and unique bits;
// kFlagComposite is only ever written, for file types 6 and 8.
constexpr uint8_t kFlagDescending = 0x10;
constexpr uint8_t kFlagCaseInsensitive = 0x20;
constexpr uint8_t kFlagUnique = 0x40;

// Lowercases text when the model's second character is a lowercase ASCII letter, and otherwise
// returns it unchanged. The model is an extension with its dot, so model ".db" turns ".PX" into
// ".px" while ".DB" leaves ".PX". Text is never uppercased, and a model shorter than two
// characters changes nothing.
std::string CaseLike(const std::string& model, std::string text) {
    bool lower = model.size() > 1 && model[1] >= 'a' && model[1] <= 'z';
    if (lower) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

} // namespace

// Index files are rewritten in place, blocks first and the header (with the
// change-counter copy) last: an index cut short keeps its old counter, so the
// next writable open sees it is behind its table and rebuilds it.
TPxFile& TPxTableFile::IndexHandle(const std::string& path) {
    // Each path gets one handle, kept in indexHandles_ for later calls; a file that does not exist
    // yet is created. Every call, including one served from the cache, records the path in
    // unsyncedIndexFiles_.
    auto it = indexHandles_.find(path);
    if (it == indexHandles_.end()) {
        TPxFile file(path,
                     TPxFile::Exists(path) ? TPxFile::Access::ReadWrite : TPxFile::Access::Create);
        it = indexHandles_.emplace(path, std::move(file)).first;
    }
    unsyncedIndexFiles_.insert(path);
    return it->second;
}

// bytes is a whole index file image whose header gives its own length at pxh::HeaderSize. Example:
// a 2048-byte header in a 6144-byte image, written over a 10000-byte file, writes bytes 2048 to
// 6143, then 0 to 2047, then truncates the file to 6144 so no tail of the longer old file remains.
void TPxTableFile::ReplaceFile(const std::string& path, const std::string& bytes) {
    TPxFile& file = IndexHandle(path);
    size_t headerSize = TPxCodec::GetU16(bytes.data() + pxh::HeaderSize);
    file.WriteAt(headerSize, bytes.data() + headerSize, bytes.size() - headerSize);
    file.WriteAt(0, bytes.data(), headerSize);
    if (file.Size() > bytes.size()) {
        file.Truncate(bytes.size());
    }
}

void TPxTableFile::WriteSecondaries() {
    // Nothing is written unless an edit set secondaryDirty_. The flag is cleared only after every
    // index has been written, so an exception part way leaves it set and the next call writes them
    // all again.
    if (!secondaryDirty_) {
        return;
    }
    // Slot 0 of orders_ is never written here; every loop over secondary indexes in this file
    // starts at 1.
    for (size_t i = 1; i < orders_.size(); ++i) {
        WriteSecondary(orders_[i]);
    }
    secondaryDirty_ = false;
}

std::string TPxTableFile::SecondaryPath(const Order& order, char letter) const {
    // Paths[0] caches the X path and Paths[1] the Y path; any letter other than 'X' takes the Y
    // slot. This const method fills the cache on first use, which the language allows only because
    // Paths can be changed through a const Order.
    std::string& cached = order.Paths[letter == 'X' ? 0 : 1];
    if (!cached.empty()) {
        return cached;
    }
    // The letter replaces the suffix's first character: suffix "XG3" gives ".XG3" or ".YG3", and
    // "X05" gives ".X05" or ".Y05".
    std::string extension = "." + std::string(1, letter) + order.Suffix.substr(1);
    cached = FindSibling(extension);
    // With no existing sibling, the name is the table path with the new extension, lowercased when
    // the table's extension is (table.db gives table.y05).
    if (cached.empty()) {
        fs::path p(path_);
        p.replace_extension(CaseLike(p.extension().string(), extension));
        cached = p.string();
    }
    return cached;
}

// ---------------------------------------------------------------- primary index

TPxTree::Entry TPxTableFile::LeafOf(const Block& block) const {
    TPxTree::Entry e;
    // The leaf key is the primary key of the block's first row, so the block must hold rows:
    // front() on empty Ids is undefined, and every caller checks Ids first. Child is the block
    // number and Count its row count.
    e.Key = PrimaryKey(rows_.at(block.Ids.front()).Bytes);
    e.Child = block.Number;
    e.Count = static_cast<uint32_t>(block.Ids.size());
    return e;
}

// Writes the whole primary index anew from the block chain.
void TPxTableFile::WritePrimaryIndex() {
    std::vector<TPxTree::Entry> leaves;
    for (Block* b = first_; b != nullptr; b = b->Next) {
        // Blocks left empty in the chain get no leaf entry.
        if (!b->Ids.empty()) {
            leaves.push_back(LeafOf(*b));
        }
    }
    // The primary key is the first keyFields_ fields of the table, in table order.
    std::vector<TPxField> keys(fields_.begin(), fields_.begin() + keyFields_);
    // pxPath_ is worked out once and kept: the table path with ".PX", lowercased like the table's
    // extension.
    if (pxPath_.empty()) {
        fs::path p(path_);
        p.replace_extension(CaseLike(p.extension().string(), ".PX"));
        pxPath_ = p.string();
    }
    // The rebuild covers every pending chain edit and touched block, so both lists are dropped.
    // primary_ is cleared before building: if the constructor, Rebuild or the write throws, no
    // tree is held and the next UpdatePrimaryIndex rebuilds.
    chainEdits_.clear();
    touchedBlocks_.clear();
    primary_.reset();
    // File type 1 marks a primary index; CheckPrimaryIndexFile expects that same type byte.
    auto tree = std::make_unique<TPxIndexTree>(keys, 1, version_,
                                               static_cast<uint8_t>(header_[pxh::SortOrder]),
                                               fs::path(path_).filename().string());
    tree->Rebuild(leaves);
    // The table's change counter goes into the header as the sync byte, so the file records which
    // table change it matches.
    tree->WriteChanges(IndexHandle(pxPath_), static_cast<uint8_t>(header_[pxh::ChangeCount1]));
    primary_ = std::move(tree);
}

// Brings the primary index up to the change just made to the blocks: the
// chain edits in order, then the first keys and counts of the blocks written.
// What cannot be done in place (the first block of a table, an index block
// left empty, no index tree held yet) rebuilds the index instead.
void TPxTableFile::UpdatePrimaryIndex() {
    // An empty table (first_ null) or no tree held means a rebuild. Once inPlace turns false, the
    // remaining edits are skipped, because the rebuild at the end takes them in anyway.
    bool inPlace = primary_ != nullptr && first_ != nullptr;
    for (const ChainEdit& edit : chainEdits_) {
        if (!inPlace) {
            break;
        }
        // An edit naming a block number outside blocks_ is treated as naming no block.
        const Block* block = edit.Block < blocks_.size() ? blocks_[edit.Block].get() : nullptr;
        // An added block is inserted after edit.After and must exist and hold rows, since LeafOf
        // needs its first row. A removed block needs only its number. Any false result from the
        // tree ends in-place work.
        inPlace = edit.Added ? block != nullptr && !block->Ids.empty() &&
                                   primary_->InsertLeafAfter(edit.After, LeafOf(*block))
                             : primary_->RemoveLeaf(edit.Block);
    }
    for (uint16_t number : touchedBlocks_) {
        if (!inPlace) {
            break;
        }
        const Block* block = number < blocks_.size() ? blocks_[number].get() : nullptr;
        // Touched blocks that are gone or empty leave inPlace as it is.
        if (block != nullptr && !block->Ids.empty()) {
            TPxTree::Entry leaf = LeafOf(*block);
            // SetLeaf returns false for a block the tree does not list, which sends the whole
            // index to a rebuild.
            inPlace = primary_->SetLeaf(leaf.Child, leaf.Key, leaf.Count);
        }
    }
    chainEdits_.clear();
    touchedBlocks_.clear();
    if (!inPlace) {
        WritePrimaryIndex();
        return;
    }
    // Only the blocks the edits dirtied are written, then the header.
    primary_->WriteChanges(IndexHandle(pxPath_), static_cast<uint8_t>(header_[pxh::ChangeCount1]));
}

void TPxTableFile::CheckPrimaryIndexFile() {
    std::string px = FindSibling(".PX");
    // With no .PX file, one is written only when the table is opened for writing and its order is
    // trusted; otherwise the check ends quietly.
    if (px.empty()) {
        if (wantWritable_ && orderTrusted_) {
            WritePrimaryIndex();
        }
        return;
    }
    // The key size is the sum of the key fields' sizes; ReadLeaves uses it to read the leaf
    // records.
    int keySize = 0;
    for (int i = 0; i < keyFields_; ++i) {
        keySize += fields_[i].Size;
    }
    TPxFile file(px, TPxFile::Access::Read);
    char h[pxh::FixedPart];
    // A file shorter than the fixed header part counts as unread, and so as behind its table.
    bool headerRead = file.ReadSome(0, h, sizeof h) == sizeof h;
    // An index whose counter copy lags behind the table was left behind by an
    // interrupted update (or another program): it is rebuilt when we may
    // write. One that claims to be current but disagrees is damaged.
    bool behind = !headerRead || h[pxh::IndexSync] != header_[pxh::ChangeCount1];
    // A behind index is rebuilt when writing is allowed; in every other case this throws. The read
    // handle is closed before WritePrimaryIndex opens the index for writing.
    auto stale = [&](const std::string& why) {
        if (behind && wantWritable_ && orderTrusted_) {
            file.Close();
            WritePrimaryIndex();
            return;
        }
        throw EDBEngineError("Index file " + px + " does not match its table (" + why + ")" +
                             (behind ? " and is out of date" : "") +
                             "; delete the table's index files to rebuild them");
    };
    // The file must have type 1 and list exactly keyFields_ fields.
    if (!headerRead || h[pxh::FileType] != 1 ||
        TPxCodec::GetU16(h + pxh::NumFields) != keyFields_) {
        return stale("it is no primary index of these key fields");
    }
    std::vector<TPxTree::Entry> leaves;
    try {
        // An error while reading the tree becomes the reason given for the mismatch.
        leaves = TPxTree::ReadLeaves(file, keySize);
    } catch (const EDBEngineError& e) {
        return stale(e.Message());
    }
    size_t i = 0;
    // Leaves must match the block chain one to one and in order. Example: a chain 3, 7 with 40 and
    // 12 rows needs leaves (block 3, count 40, first key of block 3) then (block 7, count 12,
    // first key of block 7). An empty block is matched on number and count only.
    for (Block* b = first_; b != nullptr; b = b->Next, ++i) {
        if (i >= leaves.size()) {
            return stale("it lists fewer blocks than the table has");
        }
        const TPxTree::Entry& e = leaves[i];
        if (e.Child != b->Number || e.Count != b->Ids.size() ||
            (!b->Ids.empty() && e.Key != PrimaryKey(rows_.at(b->Ids.front()).Bytes))) {
            return stale("block " + std::to_string(b->Number) + " differs");
        }
    }
    if (i != leaves.size()) {
        return stale("it lists more blocks than the table has");
    }
}

// ---------------------------------------------------------------- secondary indexes

std::optional<TPxTableFile::Order>
TPxTableFile::ReadSecondaryDefinition(const std::string& xPath) const {
    TPxFile file(xPath, TPxFile::Access::Read);
    uint64_t size = file.Size();
    if (size < pxh::ExtendedEnd) {
        return std::nullopt;
    }
    // At most 0x4000 bytes of header are read; a header claiming to be larger than what was read
    // rejects the file.
    std::string h(static_cast<size_t>(std::min<uint64_t>(size, 0x4000)), '\0');
    file.ReadAt(0, h.data(), h.size());
    auto type = static_cast<uint8_t>(h[pxh::FileType]);
    auto version = static_cast<uint8_t>(h[pxh::VersionId]);
    // The field count is read as signed, so a stored value of 0x8000 or more turns negative and
    // fails the nf < 2 test.
    int nf = static_cast<int16_t>(TPxCodec::GetU16(h.data() + pxh::NumFields));
    int headerSize = TPxCodec::GetU16(h.data() + pxh::HeaderSize);
    // Only file types 3, 5, 6 and 8 are taken: AddIndex uses 6 and 8 for composite indexes and 3
    // and 6 for non-maintained ones.
    if ((type != 3 && type != 5 && type != 6 && type != 8) ||
        !TPxHeader::HasExtendedPart(version) || nf < 2 || nf > 255 ||
        headerSize > static_cast<int>(h.size())) {
        return std::nullopt;
    }
    // m is the number of indexed fields. Behind them WriteSecondary puts the primary key fields
    // and a block number in a keyed table, or a record number, block and offset in an unkeyed one.
    // Example: nf 5 in a table with a 2-field key gives m 2.
    int m = Keyed() ? nf - keyFields_ - 1 : nf - 3;
    // The field-number list starts at 0x58 plus the 16-bit value stored at 0x66 and must hold nf
    // two-byte entries inside the header.
    size_t numbersAt = 0x58u + TPxCodec::GetU16(h.data() + 0x66);
    if (m < 1 || numbersAt + 2u * static_cast<size_t>(nf) > static_cast<size_t>(headerSize)) {
        return std::nullopt;
    }
    Order order;
    std::string fieldsList, descList;
    bool allDescending = true;
    for (int i = 0; i < m; ++i) {
        // Each number is a 1-based table field number whose top bit marks a descending field:
        // 0x8003 names table field index 2, descending.
        uint16_t number = TPxCodec::GetU16(h.data() + numbersAt + 2u * static_cast<size_t>(i));
        int field = (number & 0x7FFF) - 1;
        if (field < 0 || field >= FieldCount()) {
            return std::nullopt;
        }
        const std::string& name = fields_[field].Name;
        fieldsList += (i > 0 ? ";" : "") + name;
        if (number & 0x8000) {
            descList += (descList.empty() ? "" : ";") + name;
        } else {
            allDescending = false;
        }
    }
    auto flags = static_cast<uint8_t>(h[pxh::IndexFlags]);
    std::string name;
    // A stored name is read only for types 6 and 8, as a zero-terminated string at 0x58 plus the
    // value stored at 0x68; an index without one is named after its field list, for example "A;B".
    uint16_t nameAt = TPxCodec::GetU16(h.data() + 0x68);
    if ((type == 6 || type == 8) && nameAt != 0 &&
        0x58u + nameAt < static_cast<size_t>(headerSize)) {
        name = std::string(h.c_str() + 0x58 + nameAt);
    }
    if (name.empty()) {
        name = fieldsList;
    }
    TIndexOptions options = 0;
    // All fields descending, or the flag bit, makes the whole index descending. Otherwise the
    // descending fields are listed by name: fields A;B with only B descending give DescFields "B".
    if (allDescending || (flags & kFlagDescending)) {
        options |= ixDescending;
    } else {
        order.Def.DescFields = descList;
    }
    if (flags & kFlagCaseInsensitive) {
        options |= ixCaseInsensitive;
    }
    if (flags & kFlagUnique) {
        options |= ixUnique;
    }
    if (type == 3 || type == 6) {
        options |= ixNonMaintained;
    }
    order.Def.Name = name;
    order.Def.Fields = fieldsList;
    order.Def.Options = options;
    order.Parts = PartsOf(order.Def);
    order.FileType = type;
    // The suffix is the extension without its dot, uppercased: "name.xg1" gives "XG1".
    order.Suffix = UpperCase(fs::path(xPath).extension().string().substr(1));
    return order;
}

void TPxTableFile::LoadSecondaryIndexes() {
    for (const std::string& file : FamilyFiles(path_)) {
        std::string ext = UpperCase(fs::path(file).extension().string());
        // Only four-character extensions with X second are tried, such as .X05 or .XG1; the
        // matching Y file is found through SecondaryPath.
        if (ext.size() != 4 || ext[1] != 'X') {
            continue;
        }
        std::optional<Order> order = ReadSecondaryDefinition(file);
        if (!order) {
            continue; // not an index this engine understands; left alone
        }
        orders_.push_back(std::move(*order));
        Order& added = orders_.back();
        // The entries are built from the rows in memory, not read from the files.
        added.Entries.Assign(SortedEntries(added));
        if (wantWritable_ && orderTrusted_) {
            // Rebuild an index another program let fall behind.
            char sync = 0;
            TPxFile x(file, TPxFile::Access::Read);
            x.ReadSome(pxh::XSync, &sync, 1);
            // The index counts as current only when its sync byte equals the table's change
            // counter and its Y file exists; otherwise both files are written anew. A short read
            // leaves the sync byte at 0.
            bool current =
                sync == header_[pxh::ChangeCount1] && TPxFile::Exists(SecondaryPath(added, 'Y'));
            if (!current) {
                WriteSecondary(added);
            }
        }
    }
}

void TPxTableFile::WriteSecondary(const Order& order) {
    // Where each row lies: block number, place in the block, record number.
    struct Place {
        uint16_t Block;
        uint16_t Offset;
        uint32_t Number;
    };
    // Record numbers count the rows along the block chain from 1; Offset is the row's 0-based slot
    // in its block.
    std::unordered_map<uint64_t, Place> places;
    uint32_t number = 0;
    for (Block* b = first_; b != nullptr; b = b->Next) {
        for (size_t i = 0; i < b->Ids.size(); ++i) {
            places[b->Ids[i]] = Place{b->Number, static_cast<uint16_t>(i), ++number};
        }
    }
    TPxHeaderSpec layout;
    layout.FileType = order.FileType;
    // Table versions below 5 give index files version 9.
    layout.VersionId = version_ >= 5 ? version_ : 9;
    layout.SortOrder = static_cast<uint8_t>(header_[pxh::SortOrder]);
    layout.TableName = fs::path(path_).filename().string();
    bool composite = order.FileType == 6 || order.FileType == 8;
    layout.IndexName = composite ? order.Def.Name : std::string();
    // The 1-based number of the first indexed field is stored in the header.
    layout.IndexFieldNumber = static_cast<uint8_t>(order.Parts.front().Field + 1);
    uint8_t flags = composite ? kFlagComposite : 0;
    if (order.Def.Options & ixDescending) {
        flags |= kFlagDescending;
    }
    if (order.Def.Options & ixCaseInsensitive) {
        flags |= kFlagCaseInsensitive;
    }
    if (order.Def.Options & ixUnique) {
        flags |= kFlagUnique;
    }
    layout.IndexFlags = flags;
    for (const KeyPart& part : order.Parts) {
        layout.Fields.push_back(fields_[part.Field]);
        // Descending index fields keep their top bit set, the form ReadSecondaryDefinition
        // decodes.
        layout.FieldNumbers.push_back(
            static_cast<uint16_t>((part.Field + 1) | (part.Descending ? 0x8000 : 0)));
    }
    auto extra = [&](const char* name, uint8_t type, uint8_t size) {
        TPxField field;
        field.Name = name;
        field.Type = type;
        field.SizeByte = size;
        layout.Fields.push_back(field);
    };
    // After the index fields a keyed table's record holds the primary key fields and the block
    // number; an unkeyed table's holds the record number, block number and slot.
    // ReadSecondaryDefinition relies on this layout to count the indexed fields.
    if (Keyed()) {
        for (int i = 0; i < keyFields_; ++i) {
            layout.Fields.push_back(fields_[i]);
        }
        extra("Blk Num", pxShort, 2);
    } else {
        extra("Tup No", pxLong, 4);
        extra("Blk Num", pxShort, 2);
        extra("Tup Offset", pxShort, 2);
    }
    // The trailing fields are numbered by their place in the record: with 2 index fields and 3
    // locators they get 3, 4 and 5.
    for (size_t i = order.Parts.size(); i < layout.Fields.size(); ++i) {
        layout.FieldNumbers.push_back(static_cast<uint16_t>(i + 1));
    }
    // Every field but the last counts as key.
    layout.KeyFields = static_cast<int>(layout.Fields.size()) - 1;
    int recordSize = 0;
    std::vector<TPxField> laid = layout.Fields;
    // Layout works on a copy so that layout.Fields stays unchanged for the header; it fills in
    // field sizes and the record size.
    TPxHeader::Layout(laid, recordSize);
    layout.BlockSizeCode = TPxHeader::BlockSizeCodeFor(recordSize);
    std::string header = TPxHeader::BuildData(layout);
    const int blockSize = layout.BlockSizeCode * 1024;
    // Each block has a 6-byte header; a 2048-byte block with 20-byte records holds (2048 - 6) / 20
    // = 102 records.
    const size_t capacity = static_cast<size_t>((blockSize - 6) / recordSize);
    const int lastFieldSize = laid.back().Size;

    std::vector<std::string> records;
    records.reserve(order.Entries.size());
    // Records follow order.Entries, which SortedEntries put in key order, so the file comes out
    // sorted.
    for (const Entry& entry : order.Entries) {
        const Row& row = rows_.at(entry.second);
        const Place& place = places.at(entry.second);
        std::string record;
        for (const KeyPart& part : order.Parts) {
            const TPxField& field = fields_[part.Field];
            record += row.Bytes.substr(static_cast<size_t>(field.Offset),
                                       static_cast<size_t>(field.Size));
        }
        // One buffer serves both the 4-byte record number and the 2-byte fields.
        char buffer[4];
        if (Keyed()) {
            record += PrimaryKey(row.Bytes);
        } else {
            TPxCodec::Encode(pxLong, 4, TVariant(static_cast<long long>(place.Number)), buffer);
            record.append(buffer, 4);
        }
        TPxCodec::Encode(pxShort, 2, TVariant(static_cast<long long>(place.Block)), buffer);
        record.append(buffer, 2);
        if (!Keyed()) {
            TPxCodec::Encode(pxShort, 2, TVariant(static_cast<long long>(place.Offset)), buffer);
            record.append(buffer, 2);
        }
        records.push_back(std::move(record));
    }
    // Rounds up: 205 records at 102 per block need 3 blocks; no records give no blocks and an
    // empty body.
    const size_t blocks = (records.size() + capacity - 1) / capacity;
    std::string body(blocks * static_cast<size_t>(blockSize), '\0');
    std::vector<TPxTree::Entry> leaves;
    for (size_t b = 0; b < blocks; ++b) {
        char* p = body.data() + b * static_cast<size_t>(blockSize);
        size_t from = b * capacity;
        size_t n = std::min(capacity, records.size() - from);
        // Each block header holds the next block (1-based, 0 on the last), the previous block (0
        // on the first) and the offset of the last record. With 3 blocks, block 1 points to 2 and
        // back to 0, and block 3 points to 0 and back to 2.
        TPxCodec::PutU16(p, b + 1 < blocks ? static_cast<uint16_t>(b + 2) : 0);
        TPxCodec::PutU16(p + 2, static_cast<uint16_t>(b));
        TPxCodec::PutU16(p + 4, static_cast<uint16_t>((n - 1) * static_cast<size_t>(recordSize)));
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(p + 6 + i * static_cast<size_t>(recordSize), records[from + i].data(),
                        static_cast<size_t>(recordSize));
        }
        TPxTree::Entry leaf;
        // The leaf key is the block's first record without its last field, the block number or
        // slot, matching yFields.
        leaf.Key = records[from].substr(0, static_cast<size_t>(recordSize - lastFieldSize));
        leaf.Child = static_cast<uint16_t>(b + 1);
        leaf.Count = static_cast<uint32_t>(n);
        leaves.push_back(leaf);
    }
    char* h = header.data();
    TPxCodec::PutU32(h + pxh::NumRecords, static_cast<uint32_t>(records.size()));
    TPxCodec::PutU16(h + pxh::UsedBlocks, static_cast<uint16_t>(blocks));
    TPxCodec::PutU16(h + pxh::FileBlocks, static_cast<uint16_t>(blocks));
    TPxCodec::PutU16(h + pxh::MaxBlocks, static_cast<uint16_t>(blocks));
    TPxCodec::PutU16(h + pxh::FirstBlock, blocks > 0 ? 1 : 0);
    TPxCodec::PutU16(h + pxh::LastBlock, static_cast<uint16_t>(blocks));
    // The table's change counter becomes the sync byte that LoadSecondaryIndexes later compares.
    h[pxh::XSync] = header_[pxh::ChangeCount1];

    std::vector<TPxField> yFields(layout.Fields.begin(), layout.Fields.end() - 1);
    // The Y tree has type 7 for a composite index and 4 for a single-field one.
    uint8_t yType = composite ? 7 : 4;
    std::string y = TPxTree::Build(yFields, leaves, yType, layout.VersionId, layout.SortOrder,
                                   layout.TableName, static_cast<uint8_t>(h[pxh::ChangeCount1]));
    // X is written before Y, each by ReplaceFile with its header last.
    ReplaceFile(SecondaryPath(order, 'X'), header + body);
    ReplaceFile(SecondaryPath(order, 'Y'), y);
}

void TPxTableFile::SyncIndexBytes() {
    // Writes only the change counter into an index header, so an index that needs no rewrite is
    // marked current at one byte's cost. An uncached path is opened ReadWrite straight into
    // indexHandles_ and, unlike IndexHandle, is not added to unsyncedIndexFiles_.
    auto poke = [this](const std::string& path, int offset) {
        if (path.empty()) {
            return;
        }
        auto it = indexHandles_.find(path);
        if (it == indexHandles_.end()) {
            it = indexHandles_.emplace(path, TPxFile(path, TPxFile::Access::ReadWrite)).first;
        }
        it->second.WriteAt(static_cast<uint64_t>(offset), &header_[pxh::ChangeCount1], 1);
    };
    if (Keyed()) {
        poke(pxPath_, pxh::IndexSync);
    }
    // With secondaryDirty_ set, no secondary is poked; WriteSecondaries puts the counter into each
    // one when it rewrites it.
    if (!secondaryDirty_) {
        for (size_t i = 1; i < orders_.size(); ++i) {
            poke(SecondaryPath(orders_[i], 'X'), pxh::XSync);
        }
    }
}

std::string TPxTableFile::NewSuffix(const TIndexDef& index) const {
    std::vector<std::string> names = SplitFieldNames(index.Fields);
    // Plain means a single field, an index named like that field, and no descending,
    // case-insensitive or unique option.
    bool plain = names.size() == 1 && SameName(index.Name, names[0]) &&
                 !(index.Options & (ixDescending | ixCaseInsensitive | ixUnique)) &&
                 index.DescFields.empty() && index.CaseInsFields.empty();
    if (plain) {
        const std::vector<KeyPart> parts = PartsOf(index);
        char suffix[8];
        // A plain index gets X and two hex digits of its 1-based field number: table field index
        // 10 gives "X0B".
        std::snprintf(suffix, sizeof suffix, "X%02X", parts.front().Field + 1);
        return suffix;
    }
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Other indexes take the first of XG0 to XGZ that no loaded index uses and no file on disk
    // has; when all 36 are taken this throws.
    for (const char* d = digits; *d; ++d) {
        std::string suffix = std::string("XG") + *d;
        bool used = std::any_of(orders_.begin(), orders_.end(),
                                [&](const Order& o) { return o.Suffix == suffix; });
        if (!used && FindSibling("." + suffix).empty()) {
            return suffix;
        }
    }
    throw EDBEngineError("Table " + fs::path(path_).stem().string() + " has too many indexes");
}

void TPxTableFile::AddIndex(const TIndexDef& index) {
    std::lock_guard lock(mutex_);
    CheckWritable();
    if (index.Options & ixPrimary) {
        std::vector<std::string> names = SplitFieldNames(index.Fields);
        // Each named field must match the table field in the same place, so "Id;Part" needs Id
        // first and Part second.
        for (size_t i = 0; i < names.size(); ++i) {
            if (i >= fields_.size() || !SameName(names[i], fields_[i].Name)) {
                throw EDBEngineError("The primary index fields must be the leading fields of the "
                                     "table, in order");
            }
        }
        if (names.empty()) {
            throw EDBEngineError("The primary index names no fields");
        }
        // A keyed table only rebuilds its index, and only when the count of fields matches; the
        // names were already checked against the leading fields.
        if (Keyed()) {
            if (static_cast<int>(names.size()) != keyFields_) {
                throw EDBEngineError("Table " + fs::path(path_).stem().string() +
                                     " already has another primary index");
            }
            WritePrimaryIndex(); // re-indexing
            return;
        }
        // Making an unkeyed table keyed rewrites it in key order; its secondary
        // indexes change layout and are made again afterwards.
        std::vector<TIndexDef> secondary;
        // The secondary definitions are kept and their files removed before the rewrite, because
        // the rewrite changes the record layout they point into.
        for (size_t i = 1; i < orders_.size(); ++i) {
            secondary.push_back(orders_[i].Def);
            TPxFile::RemoveIfExists(SecondaryPath(orders_[i], 'X'));
            TPxFile::RemoveIfExists(SecondaryPath(orders_[i], 'Y'));
        }
        try {
            // A failed rewrite is undone by Recover and the error is passed on.
            RewriteWhole(static_cast<int>(names.size()));
        } catch (...) {
            Recover();
            throw;
        }
        WritePrimaryIndex();
        // Each saved index is added again, through the secondary branch, against the new layout.
        for (const TIndexDef& def : secondary) {
            AddIndex(def);
        }
        return;
    }
    if (index.Name.empty()) {
        throw EDBEngineError("A secondary index needs a name");
    }
    // Names are compared with SameName, so a name that differs only as SameName allows is a
    // duplicate.
    for (size_t i = 1; i < orders_.size(); ++i) {
        if (SameName(orders_[i].Def.Name, index.Name)) {
            throw EDBEngineError("Index " + index.Name + " already exists");
        }
    }
    Order order;
    order.Def = index;
    order.Parts = PartsOf(index);
    bool composite = false;
    order.Suffix = NewSuffix(index);
    composite = order.Suffix[1] == 'G';
    bool maintained = !(index.Options & ixNonMaintained);
    // Type 8 is composite maintained, 6 composite non-maintained, 5 single maintained and 3 single
    // non-maintained.
    order.FileType = static_cast<uint8_t>(composite ? (maintained ? 8 : 6) : (maintained ? 5 : 3));
    orders_.push_back(std::move(order));
    Order& added = orders_.back();
    added.Entries.Assign(SortedEntries(added));
    // Duplicates are found by comparing only the leading bytes that hold the indexed fields of
    // neighbouring entries, which works because SortedEntries put equal keys side by side.
    if (index.Options & ixUnique) {
        size_t length = 0;
        for (const KeyPart& part : added.Parts) {
            length += static_cast<size_t>(fields_[part.Field].Size);
        }
        for (size_t i = 1; i < added.Entries.size(); ++i) {
            if (added.Entries[i - 1].first.compare(0, length, added.Entries[i].first, 0, length) ==
                0) {
                // The new order is removed before throwing, so orders_ is left as it was; added no
                // longer refers to anything after this.
                orders_.pop_back();
                throw EDBEngineError("Key violation: index " + index.Name +
                                     " is unique but the table holds duplicates");
            }
        }
    }
    try {
        // If writing fails, the order is removed again so orders_ matches the files before the
        // error is passed on.
        WriteSecondary(added);
    } catch (...) {
        orders_.pop_back();
        throw;
    }
}

void TPxTableFile::DeleteIndex(const std::string& name) {
    std::lock_guard lock(mutex_);
    CheckWritable();
    // An empty name means the primary index; removing it rewrites the table unkeyed.
    if (name.empty()) {
        if (!Keyed()) {
            throw EDBEngineError("Table " + fs::path(path_).stem().string() +
                                 " has no primary index");
        }
        // The secondary indexes' records hold the key: they are made again.
        std::vector<TIndexDef> secondary;
        for (size_t i = 1; i < orders_.size(); ++i) {
            secondary.push_back(orders_[i].Def);
            TPxFile::RemoveIfExists(SecondaryPath(orders_[i], 'X'));
            TPxFile::RemoveIfExists(SecondaryPath(orders_[i], 'Y'));
        }
        // The .PX path is looked up before the rewrite and removed only after it succeeds; its
        // cached handle is dropped first.
        std::string px = FindSibling(".PX");
        try {
            RewriteWhole(0);
        } catch (...) {
            Recover();
            throw;
        }
        if (!px.empty()) {
            indexHandles_.erase(px);
            TPxFile::RemoveIfExists(px);
        }
        for (const TIndexDef& def : secondary) {
            AddIndex(def);
        }
        return;
    }
    // A named secondary index loses its cached X handle, both files and its place in orders_.
    for (size_t i = 1; i < orders_.size(); ++i) {
        if (SameName(orders_[i].Def.Name, name)) {
            std::string x = SecondaryPath(orders_[i], 'X');
            std::string y = SecondaryPath(orders_[i], 'Y');
            indexHandles_.erase(x);
            TPxFile::RemoveIfExists(x);
            TPxFile::RemoveIfExists(y);
            orders_.erase(orders_.begin() + static_cast<long>(i));
            return;
        }
    }
    throw EDBEngineError("Index " + name + " not found");
}
