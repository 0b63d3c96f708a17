// TPxTableFile: creating tables and writing rows.

#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxCodec.h"
#include "platform/paradox/TPxCrypt.h"
#include "platform/paradox/TPxTableFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Swaps the extension, following the case of the table's own extension by its first letter:
// "orders.db" with ".MB" gives "orders.mb", and "ORDERS.DB" gives "ORDERS.MB". With no extension,
// `extension` is used as given.
std::string SiblingName(const std::string& dbPath, const std::string& extension) {
    fs::path p(dbPath);
    std::string ext = p.extension().string();
    bool lower = !ext.empty() && ext[1] >= 'a' && ext[1] <= 'z';
    std::string wanted = extension;
    if (lower) {
        for (char& c : wanted) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    p.replace_extension(wanted);
    return p.string();
}

} // namespace

// ---------------------------------------------------------------- creating

void TPxTableFile::Create(const std::string& dbPath, const TFieldDefs& fields,
                          const TIndexDefs& indexes, const std::string& password) {
    if (fields.Count() == 0) {
        throw EDBEngineError("Table " + fs::path(dbPath).stem().string() + " has no fields");
    }
    TPxHeaderSpec layout;
    bool hasBlob = false;
    // Every check on the definition runs before the loop further down removes the old family
    // files, so a rejected definition leaves an existing table of that name untouched.
    for (const TFieldDef& def : fields.List()) {
        if (def.Name.size() > 25) {
            throw EDBEngineError("Field name '" + def.Name + "' is longer than 25 characters");
        }
        TPxField field;
        field.Name = def.Name;
        TPxCodec::FromFieldDef(def, field.Type, field.SizeByte);
        hasBlob = hasBlob || TPxCodec::IsBlob(field.Type);
        layout.Fields.push_back(field);
    }
    // The key fields must be a prefix of the field list, in the same order and compared with
    // SameName. For example, a key "ID;Name" needs ID as field 0 and Name as field 1. FileType 0
    // marks the table as keyed; RewriteWhole writes 2 for an unkeyed one.
    if (const TIndexDef* primary = indexes.FindPrimary()) {
        std::vector<std::string> names = SplitFieldNames(primary->Fields);
        for (size_t i = 0; i < names.size(); ++i) {
            if (i >= layout.Fields.size() || !SameName(names[i], layout.Fields[i].Name)) {
                throw EDBEngineError("The primary index fields must be the leading fields of the "
                                     "table, in order");
            }
            if (TPxCodec::IsBlob(layout.Fields[i].Type)) {
                throw EDBEngineError("Blob field '" + names[i] + "' cannot be a key field");
            }
        }
        layout.KeyFields = static_cast<int>(names.size());
        layout.FileType = 0;
    }
    int recordSize = 0;
    // Layout runs on a copy only to learn the record size; layout.Fields stays as given and goes
    // to BuildData.
    std::vector<TPxField> laid = layout.Fields;
    TPxHeader::Layout(laid, recordSize);
    // The limit leaves room, within 32 KiB, for the 6-byte block header that WriteBlock puts
    // before the records.
    if (recordSize > 32 * 1024 - 6) {
        throw EDBEngineError("The record of table " + fs::path(dbPath).stem().string() +
                             " is too large");
    }
    layout.BlockSizeCode = TPxHeader::BlockSizeCodeFor(recordSize);
    layout.TableName = fs::path(dbPath).filename().string();
    layout.CryptKey = TPxCrypt::KeyFromPassword(password);
    if (layout.CryptKey != 0) {
        // Level 4+ tables keep the key at 0x5C and FF00FF00 at 0x25 (BuildData does both).
    }

    // The old family is removed before writing, so files of the new table never mix with files of
    // the old one.
    for (const std::string& old : FamilyFiles(dbPath)) {
        TPxFile::Remove(old);
    }
    try {
        WriteNewFiles(dbPath, layout, hasBlob, password);
    } catch (const EDatabaseError&) {
        // A table made in part (a full disk) is no table: the next attempt
        // finds none and makes it whole, rather than a damaged one to set aside.
        for (const std::string& made : FamilyFiles(dbPath)) {
            // Errors from the clean-up are swallowed, so the rethrow below reports the first
            // failure.
            try {
                TPxFile::RemoveIfExists(made);
            } catch (const EDatabaseError&) {
            }
        }
        throw;
    }
}

void TPxTableFile::WriteNewFiles(const std::string& dbPath, const TPxHeaderSpec& layout,
                                 bool hasBlob, const std::string& password) {
    // The .DB file is closed when its scope ends, before the keyed branch opens the table again
    // and reads that header back.
    std::string header = TPxHeader::BuildData(layout);
    {
        TPxFile file(dbPath, TPxFile::Access::Create);
        file.WriteAt(0, header.data(), header.size());
    }
    // A .MB is made only for tables with a blob field; BlobFile makes one later on demand.
    if (hasBlob) {
        TPxBlobFile::Create(SiblingName(dbPath, ".MB"), layout.CryptKey);
    }
    if (layout.KeyFields > 0) {
        // An empty table's primary index: written through the normal path.
        TPxTableFile table(dbPath, true, {password});
        // The temporary table loads the header just written. WritePrimaryIndex then writes the
        // index of an empty table while holding the mutex, as other internal members expect. The
        // table closes when the block ends.
        std::lock_guard lock(table.mutex_);
        table.WritePrimaryIndex();
    }
}

// ---------------------------------------------------------------- helpers

void TPxTableFile::CheckWritable() const {
    // broken_ is set only when Recover could not reload the files, so the rows in memory may not
    // match the disk.
    if (broken_) {
        throw EDBEngineError("Table " + path_ +
                             " could not be re-read after a failed write; "
                             "close and open it again");
    }
    if (!db_.Writable()) {
        throw EDBEngineError("Table " + fs::path(path_).stem().string() + " is open read-only");
    }
    // orderTrusted_ is decided at load time. A table whose key order cannot be reproduced refuses
    // every write.
    if (!orderTrusted_) {
        throw EDBEngineError("Table " + fs::path(path_).stem().string() +
                             " keeps its keys in an order this engine does not write; it can "
                             "only be read");
    }
}

// Opens the memo file lazily and keeps it until Empty replaces it. When FindSibling finds none,
// one is made with the table's case and crypt key.
TPxBlobFile& TPxTableFile::BlobFile() {
    if (!mb_) {
        std::string path = FindSibling(".MB");
        if (path.empty()) {
            path = SiblingName(path_, ".MB");
            TPxBlobFile::Create(path, key_);
        }
        mb_ = std::make_unique<TPxBlobFile>(path, true, key_);
    }
    return *mb_;
}

// Runs after a failed write and rebuilds the in-memory state from the files, so memory matches the
// disk again. It is noexcept so catch blocks can call it and still rethrow the first error. If the
// reload throws, broken_ makes CheckWritable refuse every later write.
void TPxTableFile::Recover() noexcept {
    try {
        Load();
    } catch (...) {
        broken_ = true;
    }
}

void TPxTableFile::WriteBlock(const Block* block) {
    // Records the block number for this change's index update. FinishChange clears the list only
    // on the non-structural path.
    touchedBlocks_.push_back(block->Number);
    std::string data(static_cast<size_t>(blockSize_), '\0');
    TPxCodec::PutU16(data.data(), block->Next != nullptr ? block->Next->Number : 0);
    TPxCodec::PutU16(data.data() + 2, block->Prev != nullptr ? block->Prev->Number : 0);
    int count = static_cast<int>(block->Ids.size());
    // The third word is the offset of the last record in the block. For example, 3 records of 100
    // bytes give 200.
    TPxCodec::PutU16(data.data() + 4, static_cast<uint16_t>((count - 1) * recordSize_));
    char* p = data.data() + 6;
    for (uint64_t id : block->Ids) {
        const std::string& bytes = rows_.at(id).Bytes;
        std::memcpy(p, bytes.data(), bytes.size());
        p += recordSize_;
    }
    if (key_ != 0) {
        // The block number is part of the encryption, so a block's stored bytes depend on the slot
        // it is written to.
        TPxCrypt::EncryptBlock(data.data(), data.size(), key_, block->Number);
    }
    // Block numbers start at 1 and the blocks follow the header. For example, block 3 with a
    // 2048-byte header and 2048-byte blocks starts at 2048 + 2 * 2048 = 6144.
    db_.WriteAt(static_cast<uint64_t>(headerSize_) +
                    static_cast<uint64_t>(block->Number - 1) * static_cast<uint64_t>(blockSize_),
                data.data(), data.size());
}

// A free block stores only its link to the next free block and a negative last-record offset,
// meaning "no records"; its prev word stays 0.
void TPxTableFile::WriteFreeBlock(uint16_t number, uint16_t next) {
    std::string data(static_cast<size_t>(blockSize_), '\0');
    TPxCodec::PutU16(data.data(), next);
    TPxCodec::PutU16(data.data() + 4, static_cast<uint16_t>(-recordSize_));
    if (key_ != 0) {
        TPxCrypt::EncryptBlock(data.data(), data.size(), key_, number);
    }
    db_.WriteAt(static_cast<uint64_t>(headerSize_) +
                    static_cast<uint64_t>(number - 1) * static_cast<uint64_t>(blockSize_),
                data.data(), data.size());
}

void TPxTableFile::WriteHeader() {
    // Slot 0 of blocks_ is never used, so size - 1 is the highest block number ever allocated,
    // which is also the file's length in blocks.
    auto fileBlocks = static_cast<uint16_t>(blocks_.size() - 1);
    char* h = header_.data();
    TPxCodec::PutU32(h + pxh::NumRecords, static_cast<uint32_t>(rows_.size()));
    TPxCodec::PutU16(h + pxh::UsedBlocks, static_cast<uint16_t>(usedBlocks_));
    TPxCodec::PutU16(h + pxh::FileBlocks, fileBlocks);
    TPxCodec::PutU16(h + pxh::MaxBlocks, fileBlocks);
    TPxCodec::PutU16(h + pxh::FirstBlock, first_ != nullptr ? first_->Number : 0);
    TPxCodec::PutU16(h + pxh::LastBlock, last_ != nullptr ? last_->Number : 0);
    TPxCodec::PutU16(h + pxh::FirstFreeBlock, free_.empty() ? 0 : free_.front());
    if (version_ >= 5) {
        TPxCodec::PutU32(h + pxh::AutoIncrement, autoInc_);
    }
    // This one-byte counter wraps after 255. Only the fixed part of header_ is written; the rest
    // stays as it was loaded.
    h[pxh::ChangeCount1] = static_cast<char>(static_cast<unsigned char>(h[pxh::ChangeCount1]) + 1);
    db_.WriteAt(0, h, pxh::FixedPart);
}

// Before blocks change in a way the indexes see, the table's change counter
// moves on: an index update cut short then shows as behind its table (and is
// rebuilt), never as a current index that disagrees.
void TPxTableFile::MarkChanging() {
    // Only the counter byte is written, and Post, Delete and Empty call this before they touch any
    // block.
    char* h = header_.data();
    h[pxh::ChangeCount1] = static_cast<char>(static_cast<unsigned char>(h[pxh::ChangeCount1]) + 1);
    db_.WriteAt(pxh::ChangeCount1, h + pxh::ChangeCount1, 1);
}

// ---------------------------------------------------------------- blocks

TPxTableFile::Block* TPxTableFile::NewBlockAfter(Block* after) {
    // Reuses the head of the free list before growing the file. Only the new block's own links are
    // set here: callers relink its neighbours and record the ChainEdit.
    uint16_t number = 0;
    if (!free_.empty()) {
        number = free_.front();
        free_.erase(free_.begin());
    } else {
        // blocks_ includes the unused slot 0, so 65536 entries means numbers 1..65535 are all
        // taken and the next number would not fit in uint16_t.
        if (blocks_.size() > 65535) {
            throw EDBEngineError("Table " + fs::path(path_).stem().string() +
                                 " is full (65535 blocks)");
        }
        number = static_cast<uint16_t>(blocks_.size());
        // This reserves the slot; the block object fills it below.
        blocks_.emplace_back();
    }
    auto block = std::make_unique<Block>();
    block->Number = number;
    block->Prev = after;
    block->Next = after != nullptr ? after->Next : first_;
    Block* raw = block.get();
    blocks_[number] = std::move(block);
    ++usedBlocks_;
    return raw;
}

// Puts the number at the front of free_, which matches the on-disk free chain that WriteFreeBlock
// then writes with the old head as its next. The Block object is destroyed, so callers must first
// unlink it and move its rows.
void TPxTableFile::ReleaseBlock(Block* block) {
    uint16_t number = block->Number;
    free_.insert(free_.begin(), number);
    blocks_[number].reset();
    --usedBlocks_;
    chainEdits_.push_back(ChainEdit{number, 0, false});
}

// Puts a new row (already in rows_) into its block and writes the blocks; the
// header and indexes follow in FinishChange.
void TPxTableFile::PlaceRow(uint64_t id) {
    // Post calls this before InsertEntry adds the row's own entries. Otherwise lower_bound could
    // find the new row itself, whose Owner is still null.
    Row& row = rows_.at(id);
    Block* target = nullptr;
    size_t position = 0;
    if (Keyed()) {
        const auto& entries = orders_[0].Entries;
        std::string key = OrderKey(orders_[0], row);
        // Entry(key, 0) sorts before every real entry with that key, because ids start at 1. The
        // row goes right after its predecessor in that predecessor's block; with no predecessor it
        // goes to the front of the first block.
        auto it = std::lower_bound(entries.begin(), entries.end(), Entry(key, 0));
        if (it != entries.begin()) {
            uint64_t before = std::prev(it)->second;
            target = rows_.at(before).Owner;
            auto at = std::find(target->Ids.begin(), target->Ids.end(), before);
            position = static_cast<size_t>(at - target->Ids.begin()) + 1;
        } else {
            target = first_;
            position = 0;
        }
    } else {
        // Unkeyed tables always append at the end of the last block.
        target = last_;
        position = target != nullptr ? target->Ids.size() : 0;
    }

    if (target == nullptr) { // the first row of an empty table
        Block* block = NewBlockAfter(nullptr);
        block->Ids.push_back(id);
        row.Owner = block;
        first_ = last_ = block;
        chainEdits_.push_back(ChainEdit{block->Number, 0, true});
        WriteBlock(block);
        return;
    }
    // Capacity example: 2048-byte blocks and 100-byte records give (2048 - 6) / 100 = 20 rows.
    if (static_cast<int>(target->Ids.size()) < Capacity()) {
        target->Ids.insert(target->Ids.begin() + static_cast<long>(position), id);
        row.Owner = target;
        WriteBlock(target);
        return;
    }
    // Full: a new block after the target. At the end of the last block the new
    // row starts it alone; otherwise the target is split in half.
    Block* added = NewBlockAfter(target);
    // Split example with capacity 4 and target [a,b,c,d]: half is 2, so the target keeps [a,b] and
    // the new block takes [c,d]. Position 1 gives [a,new,b]; position 3 gives [c,new,d] in the new
    // block.
    if (target == last_ && position == target->Ids.size()) {
        added->Ids.push_back(id);
        row.Owner = added;
    } else {
        size_t half = target->Ids.size() / 2;
        added->Ids.assign(target->Ids.begin() + static_cast<long>(half), target->Ids.end());
        target->Ids.resize(half);
        // A row at exactly position half stays in the target, at its end.
        if (position <= half) {
            target->Ids.insert(target->Ids.begin() + static_cast<long>(position), id);
        } else {
            added->Ids.insert(added->Ids.begin() + static_cast<long>(position - half), id);
        }
        // Rows moved to the new block get it as Owner. The new row is found by search, since it
        // may sit in either half.
        for (uint64_t moved : added->Ids) {
            rows_.at(moved).Owner = added;
        }
        row.Owner = std::find(target->Ids.begin(), target->Ids.end(), id) != target->Ids.end()
                        ? target
                        : added;
    }
    // The new block is written before anything links to it.
    WriteBlock(added);
    // Links are changed in memory only after the new block is on disk. The ChainEdit names the
    // block it follows, for the primary-index update.
    Block* after = added->Next;
    target->Next = added;
    if (after != nullptr) {
        after->Prev = added;
    } else {
        last_ = added;
    }
    chainEdits_.push_back(ChainEdit{added->Number, target->Number, true});
    // The target's next link changed, and so did the following block's prev link, so both are
    // rewritten after the new block.
    WriteBlock(target);
    if (after != nullptr) {
        WriteBlock(after);
    }
}

// Takes a row (still in rows_) out of its block and writes what changed.
void TPxTableFile::UnplaceRow(uint64_t id) {
    Row& row = rows_.at(id);
    Block* block = row.Owner;
    // Precondition: the row is in its Owner block.
    block->Ids.erase(std::find(block->Ids.begin(), block->Ids.end(), id));
    row.Owner = nullptr;
    if (!block->Ids.empty()) {
        WriteBlock(block);
        return;
    }
    // The emptied sole block is not written. Delete then erases the row so FinishChange finds the
    // table empty. When Post moves a key, PlaceRow refills this same block.
    if (block == first_ && block->Next == nullptr) {
        return; // the table is now empty; FinishChange trims the file
    }
    // The first block stays first, so the header's FirstBlock keeps its number; it absorbs the
    // second block, and that block is freed.
    if (block == first_) {
        // The first block is kept: it takes over the next block's rows.
        Block* next = block->Next;
        block->Ids = next->Ids;
        for (uint64_t moved : block->Ids) {
            rows_.at(moved).Owner = block;
        }
        block->Next = next->Next;
        if (block->Next != nullptr) {
            block->Next->Prev = block;
        } else {
            last_ = block;
        }
        WriteBlock(block);
        if (block->Next != nullptr) {
            WriteBlock(block->Next);
        }
        // The old head is read before ReleaseBlock changes free_. The freed block then points to
        // it on disk, in the same order as free_.
        uint16_t oldHead = free_.empty() ? 0 : free_.front();
        uint16_t number = next->Number;
        ReleaseBlock(next);
        WriteFreeBlock(number, oldHead);
        return;
    }
    // A block that is not first always has a Prev.
    Block* prev = block->Prev;
    Block* next = block->Next;
    prev->Next = next;
    if (next != nullptr) {
        next->Prev = prev;
    } else {
        last_ = prev;
    }
    WriteBlock(prev);
    if (next != nullptr) {
        WriteBlock(next);
    }
    uint16_t oldHead = free_.empty() ? 0 : free_.front();
    uint16_t number = block->Number;
    ReleaseBlock(block);
    WriteFreeBlock(number, oldHead);
}

// Header, then the indexes; an emptied table gives its blocks back.
void TPxTableFile::FinishChange(bool structural) {
    // When the last row is gone, every block is dropped and the file is cut back to its header.
    // The header, which already records zero blocks, goes out before the truncation.
    if (rows_.empty() && first_ != nullptr) {
        blocks_.clear();
        blocks_.resize(1);
        first_ = last_ = nullptr;
        free_.clear();
        usedBlocks_ = 0;
        WriteHeader();
        db_.Truncate(static_cast<uint64_t>(headerSize_));
    } else {
        WriteHeader();
    }
    // Only the non-structural branch clears chainEdits_ and touchedBlocks_ here; the structural
    // branch leaves them for the index update.
    if (structural) {
        if (Keyed()) {
            UpdatePrimaryIndex();
        }
        // Secondary index files are brought up to date by Flush and on close;
        // until then their counter copy shows them behind the table.
        secondaryDirty_ = orders_.size() > 1;
    } else {
        // An update that moved no order key leaves the index contents as they were, so
        // SyncIndexBytes runs instead of an index rewrite.
        chainEdits_.clear();
        touchedBlocks_.clear();
        SyncIndexBytes();
    }
}

// ---------------------------------------------------------------- rows

void TPxTableFile::FreeBlobs(const std::vector<uint32_t>& pointers) {
    if (mb_) {
        for (uint32_t pointer : pointers) {
            mb_->Free(pointer);
        }
    }
}

std::string TPxTableFile::BuildRecord(const Row* old, const TRecordBuffer& buffer, bool inserting,
                                      std::vector<uint32_t>& written,
                                      std::vector<uint32_t>& released) {
    // Starts zeroed, so fields left unwritten below, such as null or empty blobs, stay all zero.
    std::string bytes(static_cast<size_t>(recordSize_), '\0');
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TPxField& field = fields_[i];
        char* p = bytes.data() + field.Offset;
        // A buffer shorter than the field list supplies null values for the missing fields.
        const TVariant& value = i < buffer.Values.size() ? buffer.Values[i] : TVariant();
        bool deferred = i < buffer.Deferred.size() && buffer.Deferred[i];
        if (!TPxCodec::IsBlob(field.Type)) {
            TVariant stored = value;
            // An AutoInc field posted null on insert takes the counter plus 1, for example 41 →
            // 42. Post then raises the counter from the record.
            if (field.Type == pxAutoInc && inserting && stored.IsNull()) {
                stored = TVariant(static_cast<long long>(autoInc_) + 1);
            }
            TPxCodec::Encode(field.Type, field.SizeByte, stored, p);
            continue;
        }
        // The first `leader` bytes of a blob field hold the value inline. The descriptor follows:
        // the pointer at leader, the length at leader + 4 and the modification number at leader +
        // 8.
        int leader = field.Size - TPxBlobFile::kDescriptorSize;
        uint32_t oldPointer =
            old != nullptr ? TPxCodec::GetU32(old->Bytes.data() + field.Offset + leader) : 0;
        // A deferred blob, one whose value was not loaded, keeps the whole old field on update,
        // pointer included, so it is not released.
        if (deferred && old != nullptr) {
            std::memcpy(p, old->Bytes.data() + field.Offset, static_cast<size_t>(field.Size));
            continue;
        }
        // Any other update of a stored blob queues the old pointer for release. Post frees it only
        // after the change is on disk.
        if (oldPointer != 0) {
            released.push_back(oldPointer);
        }
        std::string data = value.IsNull() ? std::string() : value.AsString();
        if (data.empty()) {
            continue;
        }
        // Example with a leader of 10: 8 bytes are stored inline with length 8 and pointer 0. 30
        // bytes put the first 10 inline and all 30 in the memo file, with the pointer set.
        std::memcpy(p, data.data(), std::min(data.size(), static_cast<size_t>(leader)));
        TPxCodec::PutU32(p + leader + 4, static_cast<uint32_t>(data.size()));
        if (data.size() > static_cast<size_t>(leader)) {
            TPxBlobFile::Ref ref = BlobFile().Write(data);
            // Post frees these pointers again if a later step fails.
            written.push_back(ref.Pointer);
            TPxCodec::PutU32(p + leader, ref.Pointer);
            TPxCodec::PutU16(p + leader + 8, ref.Mod);
        }
    }
    return bytes;
}

// Only primary and unique orders with key parts are checked. Order 0 reports a plain key
// violation; the others name their index.
void TPxTableFile::CheckUnique(const std::string& bytes, uint64_t self) const {
    Row probe;
    probe.Bytes = bytes;
    for (size_t i = 0; i < orders_.size(); ++i) {
        const Order& order = orders_[i];
        if (order.Parts.empty() || !(order.Def.Options & (ixPrimary | ixUnique))) {
            continue;
        }
        // Compare the index fields only (without the tie-breaking suffix).
        size_t length = 0;
        // Example: key fields of 4 and 10 bytes give a 14-byte prefix. This drops the tie-breaking
        // suffix, so equal field values collide.
        for (const KeyPart& part : order.Parts) {
            length += static_cast<size_t>(fields_[part.Field].Size);
        }
        std::string key = OrderKey(order, probe).substr(0, length);
        // Scans every entry that shares the prefix. `self` skips the row being updated. On insert
        // `self` is 0, which no row has.
        auto it = std::lower_bound(order.Entries.begin(), order.Entries.end(), Entry(key, 0));
        for (; it != order.Entries.end() && it->first.compare(0, length, key) == 0; ++it) {
            if (it->second != self) {
                throw EDBEngineError(std::string("Key violation") +
                                     (i == 0 ? "" : " in index " + order.Def.Name));
            }
        }
    }
}

uint64_t TPxTableFile::Post(uint64_t id, const TRecordBuffer& buffer) {
    // The lock is held for the whole post, so the uniqueness check and the write see the same
    // rows.
    std::lock_guard lock(mutex_);
    CheckWritable();
    bool inserting = id == 0;
    const Row* old = nullptr;
    if (!inserting) {
        auto it = rows_.find(id);
        if (it == rows_.end()) {
            throw EDBEngineError("Record was deleted by another user");
        }
        old = &it->second;
    }
    std::vector<uint32_t> written, released;
    std::string bytes;
    // BuildRecord and CheckUnique write no blocks; on failure only the blobs they newly wrote are
    // given back.
    try {
        bytes = BuildRecord(old, buffer, inserting, written, released);
        CheckUnique(bytes, id);
    } catch (...) {
        FreeBlobs(written);
        throw;
    }
    if (!inserting && old->Bytes == bytes && released.empty() && written.empty()) {
        // Nothing changed; the table is still marked as written to.
    }
    // Raises autoInc_ to the highest AutoInc value posted. For example, an explicit 100 with the
    // counter at 42 sets it to 100, so the next generated value is 101.
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].Type == pxAutoInc) {
            TVariant value = TPxCodec::Decode(fields_[i].Type, fields_[i].SizeByte,
                                              bytes.data() + fields_[i].Offset);
            if (!value.IsNull() && value.AsInt64() > static_cast<int64_t>(autoInc_)) {
                autoInc_ = static_cast<uint32_t>(value.AsInt64());
            }
        }
    }
    try {
        bool structural = true;
        if (inserting) {
            // The counter moves before any block of the insert is written.
            MarkChanging();
            id = nextId_++;
            // The rows_ entry must exist before PlaceRow, which looks the row up by id.
            Row& row = rows_[id];
            row.Bytes = bytes;
            row.Seq = nextSeq_++;
            PlaceRow(id);
            for (Order& order : orders_) {
                InsertEntry(order, id);
            }
        } else {
            Row& row = rows_.at(id);
            // Only a primary-key change moves the row between blocks; changes in other orders move
            // their entries only.
            bool keyChanged = Keyed() && PrimaryKey(row.Bytes) != PrimaryKey(bytes);
            std::vector<bool> moved(orders_.size(), false);
            for (size_t i = 0; i < orders_.size(); ++i) {
                // The probe copies Seq, so the two keys differ only by the record bytes.
                Row probe;
                probe.Bytes = bytes;
                probe.Seq = row.Seq;
                moved[i] = OrderKey(orders_[i], row) != OrderKey(orders_[i], probe);
                if (moved[i]) {
                    EraseEntry(orders_[i], id);
                }
            }
            structural =
                keyChanged || std::any_of(moved.begin(), moved.end(), [](bool m) { return m; });
            if (structural) {
                MarkChanging();
            }
            // The row's entries were erased above and are reinserted below, so PlaceRow's search
            // sees neither the old nor the new position of this row.
            if (keyChanged) {
                UnplaceRow(id);
                row.Bytes = bytes;
                PlaceRow(id);
            } else {
                // The row stays in its block, which is rewritten in place.
                row.Bytes = bytes;
                WriteBlock(row.Owner);
            }
            for (size_t i = 0; i < orders_.size(); ++i) {
                if (moved[i]) {
                    InsertEntry(orders_[i], id);
                }
            }
            structural =
                keyChanged || std::any_of(moved.begin(), moved.end(), [](bool m) { return m; });
        }
        // Any failure after the counter moved makes Recover reload from disk. Released blobs are
        // freed only after success, so a failed post keeps the old blob data.
        FinishChange(structural);
    } catch (...) {
        Recover();
        throw;
    }
    FreeBlobs(released);
    return id;
}

void TPxTableFile::Delete(uint64_t id) {
    std::lock_guard lock(mutex_);
    CheckWritable();
    auto it = rows_.find(id);
    if (it == rows_.end()) {
        throw EDBEngineError("Record was deleted by another user");
    }
    std::vector<uint32_t> released;
    // Blob pointers are collected while the row's bytes still exist; they are freed only once the
    // delete is written.
    for (const TPxField& field : fields_) {
        if (TPxCodec::IsBlob(field.Type)) {
            int leader = field.Size - TPxBlobFile::kDescriptorSize;
            uint32_t pointer = TPxCodec::GetU32(it->second.Bytes.data() + field.Offset + leader);
            if (pointer != 0) {
                released.push_back(pointer);
            }
        }
    }
    try {
        MarkChanging();
        // Entries go first, and the row leaves rows_ before FinishChange, which then detects an
        // emptied table.
        for (Order& order : orders_) {
            EraseEntry(order, id);
        }
        UnplaceRow(id);
        rows_.erase(id);
        FinishChange(true);
    } catch (...) {
        Recover();
        throw;
    }
    FreeBlobs(released);
}

void TPxTableFile::Empty() {
    std::lock_guard lock(mutex_);
    CheckWritable();
    try {
        MarkChanging();
        // Everything in memory is reset. autoInc_ restarts at 0, so the next generated value is 1.
        rows_.clear();
        for (Order& order : orders_) {
            order.Entries.clear();
        }
        blocks_.clear();
        blocks_.resize(1);
        first_ = last_ = nullptr;
        free_.clear();
        usedBlocks_ = 0;
        autoInc_ = 0;
        WriteHeader();
        db_.Truncate(static_cast<uint64_t>(headerSize_));
        // The handle is reset to close the file before it is created again, empty and at the same
        // path; this drops all blob data.
        if (mb_) {
            std::string mbPath = mb_->Path();
            mb_.reset();
            TPxBlobFile::Create(mbPath, key_);
            mb_ = std::make_unique<TPxBlobFile>(mbPath, true, key_);
        }
        // A keyed table gets an empty primary index at once; secondary indexes wait for Flush or
        // close.
        if (Keyed()) {
            WritePrimaryIndex();
        }
        secondaryDirty_ = orders_.size() > 1;
    } catch (...) {
        Recover();
        throw;
    }
}

void TPxTableFile::Flush() {
    std::lock_guard lock(mutex_);
    // A read-only table has nothing to make durable.
    if (!db_.Writable()) {
        return;
    }
    // Secondary indexes are written first, so the syncs below cover them.
    WriteSecondaries();
    db_.Sync();
    if (mb_) {
        mb_->Sync();
    }
    // Only index files rewritten since the last Flush are synced, and files that no longer exist
    // are skipped.
    for (const std::string& path : unsyncedIndexFiles_) {
        if (TPxFile::Exists(path)) {
            TPxFile(path, TPxFile::Access::ReadWrite).Sync();
        }
    }
    unsyncedIndexFiles_.clear();
    // Syncing the folder keeps renamed and newly made files after a crash.
    TPxFile::SyncFolder(fs::path(path_).parent_path().string());
}

// Rewrites the .DB packed in key order with the given number of key fields
// (making an unkeyed table keyed); through a temporary file and a rename.
void TPxTableFile::RewriteWhole(int keyFields) {
    std::vector<uint64_t> ids;
    // Ids are gathered in chain order, which becomes the order of rows with equal keys.
    for (Block* b = first_; b != nullptr; b = b->Next) {
        ids.insert(ids.end(), b->Ids.begin(), b->Ids.end());
    }
    int keySize = 0;
    for (int i = 0; i < keyFields; ++i) {
        keySize += fields_[i].Size;
    }
    // The sort compares the raw leading keySize bytes and is stable. With keyFields 0, keySize is
    // 0, every pair is equal, and the table is just packed in its current order.
    std::stable_sort(ids.begin(), ids.end(), [&](uint64_t a, uint64_t b) {
        return rows_.at(a).Bytes.compare(0, static_cast<size_t>(keySize), rows_.at(b).Bytes, 0,
                                         static_cast<size_t>(keySize)) < 0;
    });
    // Duplicates throw before anything is written, so the table stays as it was.
    for (size_t i = 1; keyFields > 0 && i < ids.size(); ++i) {
        if (rows_.at(ids[i - 1])
                .Bytes.compare(0, static_cast<size_t>(keySize), rows_.at(ids[i]).Bytes, 0,
                               static_cast<size_t>(keySize)) == 0) {
            throw EDBEngineError("Key violation: the table holds duplicate keys");
        }
    }
    std::string header = header_;
    // FileType is 0 for a keyed table and 2 for an unkeyed one.
    header[pxh::FileType] = static_cast<char>(keyFields > 0 ? 0 : 2);
    TPxCodec::PutU16(header.data() + pxh::KeyFields, static_cast<uint16_t>(keyFields));
    const size_t capacity = static_cast<size_t>(Capacity());
    // Rounds up. For example, capacity 20 and 45 rows give 3 blocks, the last holding 5. No rows
    // give 0 blocks, with FirstBlock and LastBlock 0.
    const size_t count = (ids.size() + capacity - 1) / capacity;
    std::string body(count * static_cast<size_t>(blockSize_), '\0');
    for (size_t b = 0; b < count; ++b) {
        char* p = body.data() + b * static_cast<size_t>(blockSize_);
        size_t from = b * capacity;
        size_t n = std::min(capacity, ids.size() - from);
        // Blocks are numbered 1..count in sequence: the next link is b + 2 (0 for the last block)
        // and the prev link is b (0 for the first).
        TPxCodec::PutU16(p, b + 1 < count ? static_cast<uint16_t>(b + 2) : 0);
        TPxCodec::PutU16(p + 2, static_cast<uint16_t>(b));
        TPxCodec::PutU16(p + 4, static_cast<uint16_t>((n - 1) * static_cast<size_t>(recordSize_)));
        for (size_t i = 0; i < n; ++i) {
            std::memcpy(p + 6 + i * static_cast<size_t>(recordSize_),
                        rows_.at(ids[from + i]).Bytes.data(), static_cast<size_t>(recordSize_));
        }
        // The block number b + 1 keys the encryption, as in WriteBlock.
        if (key_ != 0) {
            TPxCrypt::EncryptBlock(p, static_cast<size_t>(blockSize_), key_,
                                   static_cast<uint32_t>(b + 1));
        }
    }
    char* h = header.data();
    TPxCodec::PutU32(h + pxh::NumRecords, static_cast<uint32_t>(ids.size()));
    TPxCodec::PutU16(h + pxh::UsedBlocks, static_cast<uint16_t>(count));
    TPxCodec::PutU16(h + pxh::FileBlocks, static_cast<uint16_t>(count));
    TPxCodec::PutU16(h + pxh::MaxBlocks, static_cast<uint16_t>(count));
    TPxCodec::PutU16(h + pxh::FirstBlock, count > 0 ? 1 : 0);
    TPxCodec::PutU16(h + pxh::LastBlock, static_cast<uint16_t>(count));
    // The packed file has no free blocks.
    TPxCodec::PutU16(h + pxh::FirstFreeBlock, 0);
    h[pxh::ChangeCount1] = static_cast<char>(static_cast<unsigned char>(h[pxh::ChangeCount1]) + 1);
    // The whole table changes: write it beside and swap it in by a rename, so
    // that a failure leaves the old table whole.
    std::string temporary = path_ + "~";
    {
        // The temporary file is synced before the rename, so the swap never exposes a partly
        // written table.
        TPxFile file(temporary, TPxFile::Access::Create);
        std::string bytes = header + body;
        file.WriteAt(0, bytes.data(), bytes.size());
        file.Sync();
    }
    TPxFile::Rename(temporary, path_);
    // Load rebuilds the blocks, ids and orders from the new file.
    Load();
}
