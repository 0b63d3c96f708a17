// TPxTableFile: loading a table from its files, keys and reading rows.

#include "platform/paradox/TPxTableFile.h"

#include "platform/data/TFieldDefs.h"
#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxCodec.h"
#include "platform/paradox/TPxCrypt.h"
#include "platform/paradox/TPxTree.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Returns "." when the path has no directory part, so the scan runs in the working directory.
std::string Folder(const std::string& path) {
    fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string Stem(const std::string& path) {
    return fs::path(path).stem().string();
}

} // namespace

// ---------------------------------------------------------------- family files

std::vector<std::string> TPxTableFile::FamilyFiles(const std::string& dbPath) {
    std::vector<std::string> found;
    std::string stem = UpperCase(Stem(dbPath));
    std::error_code error;
    // With the error_code overload, an unreadable folder yields an empty scan instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(Folder(dbPath), error)) {
        if (!entry.is_regular_file(error)) {
            continue;
        }
        std::string name = entry.path().filename().string();
        // Stems are compared case-insensitively, so "Orders.db" and "ORDERS.PX" are one family.
        if (UpperCase(entry.path().stem().string()) != stem) {
            continue;
        }
        std::string ext = UpperCase(entry.path().extension().string());
        static const char* const known[] = {".DB", ".PX", ".MB", ".VAL", ".TV", ".TVF", ".FAM"};
        bool family = std::any_of(std::begin(known), std::end(known),
                                  [&](const char* k) { return ext == k; });
        // The extension keeps its dot, so ext[1] is its first letter: ".X02" or ".YG1" count as
        // family files.
        family = family || (ext.size() == 4 && (ext[1] == 'X' || ext[1] == 'Y'));
        if (family) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

std::vector<std::string> TPxTableFile::IndexFiles(const std::string& dbPath) {
    std::vector<std::string> found;
    // Keeps every family file except the table and its blob file, so the .PX, .VAL, .TV, .TVF and
    // .FAM files are listed too.
    for (const std::string& file : FamilyFiles(dbPath)) {
        std::string ext = UpperCase(fs::path(file).extension().string());
        if (ext != ".DB" && ext != ".MB") {
            found.push_back(file);
        }
    }
    return found;
}

std::string TPxTableFile::FindSibling(const std::string& extension) const {
    // Matches stem plus extension case-insensitively in the table's folder; the first match in
    // directory order is returned, and an empty string when none matches or the folder cannot be
    // read.
    std::string wanted = UpperCase(Stem(path_) + extension);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Folder(path_), error)) {
        if (UpperCase(entry.path().filename().string()) == wanted) {
            return entry.path().string();
        }
    }
    return {};
}

TBookmark TPxTableFile::BookmarkOf(uint64_t id) {
    // The bookmark holds the id's raw bytes in host byte order; IdOf copies them back.
    return TBookmark(reinterpret_cast<const char*>(&id), sizeof id);
}

uint64_t TPxTableFile::IdOf(const TBookmark& bookmark) {
    uint64_t id = 0;
    // A bookmark of any other size yields id 0.
    if (bookmark.size() == sizeof id) {
        std::memcpy(&id, bookmark.data(), sizeof id);
    }
    return id;
}

// ---------------------------------------------------------------- loading

TPxTableFile::TPxTableFile(const std::string& dbPath, bool writable,
                           const std::vector<std::string>& passwords)
    : path_(dbPath), passwords_(passwords), wantWritable_(writable) {
    // Any error raised while loading leaves the constructor through an exception.
    Load();
}

TPxTableFile::~TPxTableFile() {
    try {
        std::lock_guard lock(mutex_);
        // The secondary indexes are written only for a table that loaded fully with write access;
        // the catch keeps the destructor from throwing.
        if (!broken_ && db_.Writable()) {
            WriteSecondaries();
        }
    } catch (...) {
        // Left behind, the secondary indexes are rebuilt at the next writable open.
    }
}

void TPxTableFile::ReopenForWriting(const std::vector<std::string>& passwords) {
    std::lock_guard lock(mutex_);
    passwords_ = passwords;
    wantWritable_ = true;
    try {
        Load();
    } catch (...) {
        // The flag is set back to read-only before Recover runs, and the original exception is
        // rethrown.
        wantWritable_ = false;
        Recover();
        throw;
    }
}

void TPxTableFile::Load() {
    // All state is cleared first so Load can run again on a reopen. The steps that follow depend
    // on each other: the header gives sizes and the key the blocks need, the blocks give the rows
    // the orders are built from, and the orders come before the index checks.
    indexHandles_.clear();
    secondaryDirty_ = false;
    rows_.clear();
    blocks_.clear();
    free_.clear();
    orders_.clear();
    first_ = last_ = nullptr;
    usedBlocks_ = 0;
    primary_.reset();
    chainEdits_.clear();
    touchedBlocks_.clear();
    mb_.reset();
    pxPath_ = FindSibling(".PX");
    db_ = TPxFile(path_, wantWritable_ ? TPxFile::Access::ReadWrite : TPxFile::Access::Read);
    LoadHeader();
    LoadBlocks();
    BuildOrders();
    if (Keyed()) {
        CheckPrimaryIndexFile();
    }
    LoadSecondaryIndexes();
    std::string mbPath = FindSibling(".MB");
    if (!mbPath.empty()) {
        mb_ = std::make_unique<TPxBlobFile>(mbPath, wantWritable_, key_);
    }
    // Only a load that finished every step clears broken_ and advances generation_.
    broken_ = false;
    ++generation_;
}

void TPxTableFile::LoadHeader() {
    const uint64_t fileSize = db_.Size();
    auto damaged = [this](const std::string& what) -> EDBEngineError {
        return EDBEngineError("Table " + path_ + " is damaged: " + what);
    };
    // The fixed part is read as one piece, so the file must hold it whole.
    if (fileSize < pxh::FixedPart) {
        throw damaged("the file is too short for a table header (" + std::to_string(fileSize) +
                      " bytes)");
    }
    char fixed[pxh::FixedPart];
    db_.ReadAt(0, fixed, sizeof fixed);
    headerSize_ = TPxCodec::GetU16(fixed + pxh::HeaderSize);
    recordSize_ = TPxCodec::GetU16(fixed + pxh::RecordSize);
    auto fileType = static_cast<unsigned char>(fixed[pxh::FileType]);
    // The size code counts kilobytes: code 4 gives 4096-byte blocks.
    blockSize_ = static_cast<unsigned char>(fixed[pxh::BlockSizeCode]) * 1024;
    version_ = static_cast<uint8_t>(fixed[pxh::VersionId]);
    // The counts are read as signed 16-bit values, so very large stored values turn negative and
    // fail the checks below.
    int numFields = static_cast<int16_t>(TPxCodec::GetU16(fixed + pxh::NumFields));
    keyFields_ = static_cast<int16_t>(TPxCodec::GetU16(fixed + pxh::KeyFields));
    if (fileType != 0 && fileType != 2) {
        throw damaged("it is not a table (file type " + std::to_string(fileType) + ")");
    }
    if (version_ < 3 || version_ > 12) {
        throw damaged("unknown format level " + std::to_string(version_));
    }
    // The field list starts after the extended part for format levels that have one.
    int varStart = TPxHeader::HasExtendedPart(version_) ? pxh::ExtendedEnd : pxh::FixedPart;
    if (headerSize_ < varStart || static_cast<uint64_t>(headerSize_) > fileSize) {
        throw damaged("header size " + std::to_string(headerSize_) + " does not fit the file");
    }
    // A record must fit in a block after the block's 6-byte header.
    if (blockSize_ < 1024 || blockSize_ > 32 * 1024 || recordSize_ < 1 ||
        recordSize_ > blockSize_ - 6) {
        throw damaged("record size " + std::to_string(recordSize_) + " or block size " +
                      std::to_string(blockSize_) + " is not valid");
    }
    if (numFields < 1 || numFields > 255 || keyFields_ < 0 || keyFields_ > numFields ||
        (fileType == 0) != (keyFields_ > 0)) {
        throw damaged("field counts are not valid");
    }
    header_.assign(static_cast<size_t>(headerSize_), '\0');
    db_.ReadAt(0, header_.data(), header_.size());

    size_t at = static_cast<size_t>(varStart);
    // The field list takes two bytes per field, its type then its size byte.
    size_t need = at + 2u * static_cast<size_t>(numFields);
    if (need > header_.size()) {
        throw damaged("the field list does not fit the header");
    }
    fields_.assign(static_cast<size_t>(numFields), TPxField());
    for (int i = 0; i < numFields; ++i) {
        fields_[i].Type = static_cast<uint8_t>(header_[at + 2u * i]);
        fields_[i].SizeByte = static_cast<uint8_t>(header_[at + 2u * i + 1]);
    }
    int computed = 0;
    // Layout gives each field its offset and size and totals them into computed.
    if (!TPxHeader::Layout(fields_, computed)) {
        throw damaged("a field has an unknown type or size");
    }
    if (computed != recordSize_) {
        throw damaged("the fields take " + std::to_string(computed) + " bytes, the record " +
                      std::to_string(recordSize_));
    }
    // The names follow the field list after four bytes, four more bytes per field and a name area
    // whose size depends on the format level.
    at = need + 4 + 4u * static_cast<size_t>(numFields) +
         static_cast<size_t>(TPxHeader::NameAreaSize(version_));
    for (int i = 0; i < numFields; ++i) {
        // Each name ends at a zero byte; a name with no terminator inside the header is damage.
        size_t end = at < header_.size() ? header_.find('\0', at) : std::string::npos;
        if (end == std::string::npos) {
            throw damaged("field names are missing");
        }
        fields_[i].Name = header_.substr(at, end - at);
        at = end + 1;
    }
    uint32_t crypt1 = TPxCodec::GetU32(header_.data() + pxh::Encryption1);
    // With an extended part, the marker value in the first slot means the key sits in the second
    // slot.
    key_ = (TPxHeader::HasExtendedPart(version_) && crypt1 == 0xFF00FF00u)
               ? TPxCodec::GetU32(header_.data() + pxh::Encryption2)
               : crypt1;
    if (key_ != 0) {
        // A password is accepted when the key derived from it equals the table's key; with no
        // passwords given, an encrypted table fails to open.
        bool known =
            std::any_of(passwords_.begin(), passwords_.end(), [this](const std::string& p) {
                return TPxCrypt::KeyFromPassword(p) == key_;
            });
        if (!known) {
            throw EDBEngineError("Invalid password for table " + Stem(path_));
        }
    }
    autoInc_ = TPxCodec::GetU32(header_.data() + pxh::AutoIncrement);
}

void TPxTableFile::LoadBlocks() {
    const uint64_t fileSize = db_.Size();
    // Whole blocks after the header; a trailing partial block is not counted. Example: header
    // 2048, block 4096, file 2048 + 3*4096 + 100 bytes gives 3.
    const uint64_t physical =
        (fileSize - static_cast<uint64_t>(headerSize_)) / static_cast<uint64_t>(blockSize_);
    uint32_t fileBlocks = TPxCodec::GetU16(header_.data() + pxh::FileBlocks);
    uint32_t number = TPxCodec::GetU16(header_.data() + pxh::FirstBlock);
    uint32_t numRecords = TPxCodec::GetU32(header_.data() + pxh::NumRecords);
    auto damaged = [this](const std::string& what) -> EDBEngineError {
        return EDBEngineError("Table " + path_ + " is damaged: " + what);
    };
    if (fileBlocks > physical) {
        throw damaged("the file is truncated: the header counts " + std::to_string(fileBlocks) +
                      " blocks, the file holds " + std::to_string(physical));
    }
    // Block numbers start at 1, so slot 0 stays unused and the vector gets one extra slot.
    blocks_.resize(static_cast<size_t>(std::max<uint64_t>(physical, fileBlocks)) + 1);
    if (number == 0 && numRecords > 0) {
        throw damaged("records are counted but no block holds them");
    }
    std::string data(static_cast<size_t>(blockSize_), '\0');
    const int capacity = Capacity();
    // The chain starts at the header's first block and follows each block's leading two bytes to
    // the next; a filled slot in blocks_ marks a block already visited, which catches loops.
    while (number != 0) {
        if (number > physical) {
            throw damaged("the file is truncated: block " + std::to_string(number) +
                          " lies beyond its end");
        }
        if (blocks_[number]) {
            throw damaged("the block chain runs in a loop at block " + std::to_string(number));
        }
        // Block n starts at headerSize + (n - 1) * blockSize.
        db_.ReadAt(static_cast<uint64_t>(headerSize_) +
                       static_cast<uint64_t>(number - 1) * static_cast<uint64_t>(blockSize_),
                   data.data(), data.size());
        if (key_ != 0) {
            // Decryption takes the block number as well as the key.
            TPxCrypt::DecryptBlock(data.data(), data.size(), key_, number);
        }
        auto lastOffset = static_cast<int16_t>(TPxCodec::GetU16(data.data() + 4));
        // Bytes 4-5 hold the offset of the last record, negative for an empty block. Example:
        // record size 40 and offset 80 give 3 records.
        int count = lastOffset < 0 ? 0 : lastOffset / recordSize_ + 1;
        if ((lastOffset >= 0 && lastOffset % recordSize_ != 0) || count > capacity) {
            throw damaged("block " + std::to_string(number) + " claims an invalid record count" +
                          (key_ != 0 ? " (wrong password?)" : ""));
        }
        auto block = std::make_unique<Block>();
        block->Number = static_cast<uint16_t>(number);
        // Blocks form a doubly linked list in chain order, from first_ to last_.
        block->Prev = last_;
        if (last_ != nullptr) {
            last_->Next = block.get();
        } else {
            first_ = block.get();
        }
        last_ = block.get();
        ++usedBlocks_;
        for (int i = 0; i < count; ++i) {
            // Row ids come from nextId_ in chain order; Seq, from nextSeq_, is the row's place in
            // physical order.
            uint64_t id = nextId_++;
            Row& row = rows_[id];
            row.Bytes.assign(data.data() + 6 + i * recordSize_, static_cast<size_t>(recordSize_));
            row.Owner = block.get();
            row.Seq = nextSeq_++;
            block->Ids.push_back(id);
        }
        number = TPxCodec::GetU16(data.data());
        blocks_[block->Number] = std::move(block);
    }
    // The free list; a damaged one only costs the reuse of its blocks.
    uint32_t freeBlock = TPxCodec::GetU16(header_.data() + pxh::FirstFreeBlock);
    // The walk stops at a zero link, a block beyond the file, a block in the data chain, or one
    // seen before.
    std::unordered_set<uint32_t> seen;
    while (freeBlock != 0 && freeBlock <= physical && !blocks_[freeBlock] &&
           seen.insert(freeBlock).second) {
        free_.push_back(static_cast<uint16_t>(freeBlock));
        char next[2];
        db_.ReadAt(static_cast<uint64_t>(headerSize_) +
                       static_cast<uint64_t>(freeBlock - 1) * static_cast<uint64_t>(blockSize_),
                   next, 2);
        // Decryption works on whole blocks, so an encrypted free block is read and decrypted in
        // full and its link taken from the result.
        if (key_ != 0) {
            std::string whole(static_cast<size_t>(blockSize_), '\0');
            db_.ReadAt(static_cast<uint64_t>(headerSize_) +
                           static_cast<uint64_t>(freeBlock - 1) * static_cast<uint64_t>(blockSize_),
                       whole.data(), whole.size());
            TPxCrypt::DecryptBlock(whole.data(), whole.size(), key_, freeBlock);
            std::memcpy(next, whole.data(), 2);
        }
        freeBlock = TPxCodec::GetU16(next);
    }
}

// ---------------------------------------------------------------- keys and orders

std::string TPxTableFile::PrimaryKey(const std::string& bytes) const {
    int size = 0;
    // The key is the record's leading bytes, as many as the key fields' sizes add up to: fields of
    // 4 and 10 bytes give the first 14.
    for (int i = 0; i < keyFields_; ++i) {
        size += fields_[i].Size;
    }
    return bytes.substr(0, static_cast<size_t>(size));
}

std::vector<TPxTableFile::KeyPart> TPxTableFile::PartsOf(const TIndexDef& index) const {
    std::vector<std::string> desc = SplitFieldNames(index.DescFields);
    std::vector<std::string> ci = SplitFieldNames(index.CaseInsFields);
    // A field sorts descending or case-insensitively when the index option says so for all fields
    // or when it is named in the matching per-field list.
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return SameName(n, name); });
    };
    std::vector<KeyPart> parts;
    for (const std::string& name : SplitFieldNames(index.Fields)) {
        int field = -1;
        // The loop does not stop at the first match, so when names repeat, the last matching field
        // is used.
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (SameName(fields_[i].Name, name)) {
                field = static_cast<int>(i);
            }
        }
        if (field < 0) {
            throw EDBEngineError("Index " + index.Name + ": field '" + name + "' is not in table " +
                                 Stem(path_));
        }
        // Blob fields are refused as index parts.
        if (TPxCodec::IsBlob(fields_[field].Type)) {
            throw EDBEngineError("Index " + index.Name + ": blob field '" + name +
                                 "' cannot be indexed");
        }
        parts.push_back(KeyPart{field, (index.Options & ixDescending) != 0 || listed(desc, name),
                                (index.Options & ixCaseInsensitive) != 0 || listed(ci, name)});
    }
    if (parts.empty()) {
        throw EDBEngineError("Index " + index.Name + " names no fields");
    }
    return parts;
}

std::string TPxTableFile::OrderKey(const Order& order, const Row& row) const {
    std::string key;
    if (order.Parts.empty()) { // physical order
        // Physical order writes Seq big-endian in 8 bytes, so byte comparison follows number
        // order: Seq 258 ends in bytes 01 02.
        for (int shift = 56; shift >= 0; shift -= 8) {
            key.push_back(static_cast<char>((row.Seq >> shift) & 0xFF));
        }
        return key;
    }
    for (const KeyPart& part : order.Parts) {
        const TPxField& field = fields_[part.Field];
        std::string bytes =
            row.Bytes.substr(static_cast<size_t>(field.Offset), static_cast<size_t>(field.Size));
        // Only alpha fields are folded, through the code page 1252 upper-case mapping.
        if (part.CaseInsensitive && field.Type == pxAlpha) {
            for (char& c : bytes) {
                c = static_cast<char>(TPxCodec::UpperCase1252(static_cast<unsigned char>(c)));
            }
        }
        if (part.Descending) {
            for (char& c : bytes) {
                // Complementing every byte reverses the comparison: 0x41 < 0x42 becomes 0xBE >
                // 0xBD.
                c = static_cast<char>(~c);
            }
        }
        key += bytes;
    }
    // A secondary key gets the primary key (Seq for an unkeyed table) appended, so rows with equal
    // index values sort in primary order.
    if (&order != &orders_[0]) { // secondary: ties broken by the primary order
        key += OrderKey(orders_[0], row);
    }
    return key;
}

void TPxTableFile::BuildOrders() {
    orders_.clear();
    Order primary;
    // The primary definition is unnamed and lists the first keyFields_ field names joined by ";";
    // an unkeyed table keeps empty parts and so sorts physically.
    if (Keyed()) {
        std::string names;
        for (int i = 0; i < keyFields_; ++i) {
            names += (i > 0 ? ";" : "") + fields_[i].Name;
        }
        primary.Def = TIndexDef("", names, ixPrimary | ixUnique);
        primary.Parts = PartsOf(primary.Def);
    }
    orders_.push_back(primary);
    Order& order = orders_[0];
    std::vector<Entry> entries;
    // Entries are gathered in chain order, which is the order the check below tests.
    for (Block* block = first_; block != nullptr; block = block->Next) {
        for (uint64_t id : block->Ids) {
            entries.emplace_back(OrderKey(order, rows_.at(id)), id);
        }
    }
    // A keyed table's chain must already be in strictly increasing key order;
    // when it is not (another collation, or damage) reading still works but
    // writes are refused, since new rows could not be placed.
    orderTrusted_ = true;
    // Equal neighbours count as out of order too; an unkeyed table always passes, since Seq rises
    // along the chain.
    for (size_t i = 1; i < entries.size(); ++i) {
        if (!(entries[i - 1].first < entries[i].first)) {
            orderTrusted_ = false;
        }
    }
    if (!orderTrusted_) {
        // The sort runs only when the chain order failed the check.
        std::stable_sort(entries.begin(), entries.end());
    }
    order.Entries.Assign(std::move(entries));
}

// Every row's entry in an order, sorted.
std::vector<TPxTableFile::Entry> TPxTableFile::SortedEntries(const Order& order) const {
    std::vector<Entry> entries;
    entries.reserve(rows_.size());
    // The rows are gathered in rows_'s own order and then sorted, so the result follows the keys
    // alone.
    for (const auto& [id, row] : rows_) {
        entries.emplace_back(OrderKey(order, row), id);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void TPxTableFile::InsertEntry(Order& order, uint64_t id) {
    // The row must already be in rows_, where at throws otherwise.
    order.Entries.Insert(Entry(OrderKey(order, rows_.at(id)), id));
}

void TPxTableFile::EraseEntry(Order& order, uint64_t id) {
    // The key is computed from the row as it is now, so it finds the entry only while the row is
    // unchanged since insertion; otherwise a linear scan by id removes it.
    if (order.Entries.Erase(Entry(OrderKey(order, rows_.at(id)), id))) {
        return;
    }
    // Not found by key (should not happen): fall back to a scan.
    auto scan = std::find_if(order.Entries.begin(), order.Entries.end(),
                             [id](const Entry& e) { return e.second == id; });
    if (scan != order.Entries.end()) {
        // A copy of the found entry is passed, not a reference into the list being edited.
        order.Entries.Erase(Entry(*scan));
    }
}

int TPxTableFile::OrderOf(const TIndexDef* index) const {
    std::lock_guard lock(mutex_);
    // A null index or a primary one maps to order 0; a secondary one is looked up by name, and -1
    // means no such order.
    if (index == nullptr || (index->Options & ixPrimary)) {
        return 0;
    }
    for (size_t i = 1; i < orders_.size(); ++i) {
        if (SameName(orders_[i].Def.Name, index->Name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const TPxOrderList& TPxTableFile::Entries(int order) const {
    // at() throws for an order number out of range, including the -1 from OrderOf.
    return orders_.at(order).Entries;
}

std::string TPxTableFile::SortKeyOf(int order, uint64_t id) const {
    std::lock_guard lock(mutex_);
    return OrderKey(orders_.at(order), rows_.at(id));
}

std::string TPxTableFile::SearchKey(int order, const std::vector<TVariant>& values) const {
    std::lock_guard lock(mutex_);
    const Order& o = orders_.at(order);
    std::string key;
    // Only as many parts are encoded as values are given, with no primary suffix, so fewer values
    // make a shorter key usable as a prefix. Example: one value for a two-field index gives a key
    // as long as the first field.
    for (size_t i = 0; i < values.size() && i < o.Parts.size(); ++i) {
        const TPxField& field = fields_[o.Parts[i].Field];
        std::string bytes(static_cast<size_t>(field.Size), '\0');
        TPxCodec::Encode(field.Type, field.SizeByte, values[i], bytes.data());
        // The same folding and complementing as OrderKey, so the search key compares like stored
        // keys.
        if (o.Parts[i].CaseInsensitive && field.Type == pxAlpha) {
            for (char& c : bytes) {
                c = static_cast<char>(TPxCodec::UpperCase1252(static_cast<unsigned char>(c)));
            }
        }
        if (o.Parts[i].Descending) {
            for (char& c : bytes) {
                c = static_cast<char>(~c);
            }
        }
        key += bytes;
    }
    return key;
}

// ---------------------------------------------------------------- definitions and rows

void TPxTableFile::FillFieldDefs(TFieldDefs& defs) const {
    std::lock_guard lock(mutex_);
    defs.Clear();
    for (const TPxField& field : fields_) {
        // An unnamed field is named by its 1-based position, since the list was cleared above: the
        // third field becomes "Field3".
        std::string name =
            field.Name.empty() ? "Field" + std::to_string(defs.Count() + 1) : field.Name;
        defs.Add(name, TPxCodec::ToFieldType(field.Type),
                 TPxCodec::DefSize(field.Type, field.SizeByte), false);
    }
}

void TPxTableFile::FillIndexDefs(TIndexDefs& defs) const {
    std::lock_guard lock(mutex_);
    defs.Clear();
    // An unkeyed table skips order 0, the physical order, which has no index definition.
    for (size_t i = Keyed() ? 0 : 1; i < orders_.size(); ++i) {
        defs.AddIndexDef(orders_[i].Def);
    }
}

bool TPxTableFile::HasRow(uint64_t id) const {
    std::lock_guard lock(mutex_);
    return rows_.count(id) != 0;
}

void TPxTableFile::Decode(uint64_t id, TRecordBuffer& buffer) const {
    std::lock_guard lock(mutex_);
    const Row& row = rows_.at(id);
    size_t n = fields_.size();
    buffer.Values.assign(n, TVariant());
    buffer.Deferred.assign(n, 0);
    buffer.Bookmark = BookmarkOf(id);
    buffer.Native = row.Bytes;
    for (size_t i = 0; i < n; ++i) {
        const TPxField& field = fields_[i];
        const char* p = row.Bytes.data() + field.Offset;
        if (!TPxCodec::IsBlob(field.Type)) {
            buffer.Values[i] = TPxCodec::Decode(field.Type, field.SizeByte, p);
            continue;
        }
        // A blob field holds a leader of inline bytes followed by a descriptor; the length lies
        // four bytes into the descriptor.
        int leader = field.Size - TPxBlobFile::kDescriptorSize;
        uint32_t length = TPxCodec::GetU32(p + leader + 4);
        // A zero length leaves the value empty and not deferred.
        if (length == 0) {
            continue;
        }
        // A value that fits in the leader is decoded inline; a longer one is flagged in Deferred
        // for ReadBlob.
        if (length <= static_cast<uint32_t>(leader)) {
            buffer.Values[i] = TVariant(std::string(p, length));
        } else {
            buffer.Deferred[i] = 1;
        }
    }
}

std::string TPxTableFile::ReadBlob(const std::string& native, int fieldIndex) const {
    std::lock_guard lock(mutex_);
    const TPxField& field = fields_.at(fieldIndex);
    // The native bytes must be a whole record of this table.
    if (static_cast<int>(native.size()) != recordSize_ || !TPxCodec::IsBlob(field.Type)) {
        throw EDBEngineError("Field " + field.Name + " holds no blob");
    }
    const char* p = native.data() + field.Offset;
    int leader = field.Size - TPxBlobFile::kDescriptorSize;
    uint32_t pointer = TPxCodec::GetU32(p + leader);
    uint32_t length = TPxCodec::GetU32(p + leader + 4);
    // A value no longer than the leader is taken from the record itself, without the blob file.
    if (length <= static_cast<uint32_t>(leader)) {
        return std::string(p, length);
    }
    if (!mb_) {
        throw EDBEngineError("Blob file of table " + Stem(path_) + " is missing; field " +
                             field.Name + " cannot be read");
    }
    std::string value = mb_->Read(pointer, length);
    // The blob's first leader bytes must match the record's leader copy; a mismatch means the
    // record and the blob file disagree.
    if (value.compare(0, static_cast<size_t>(leader),
                      std::string(p, static_cast<size_t>(leader))) != 0) {
        throw EDBEngineError("Blob file of table " + Stem(path_) + ": the value of field " +
                             field.Name + " does not match its record");
    }
    return value;
}
