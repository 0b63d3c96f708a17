#pragma once

#include "platform/data/TFieldDefs.h"
#include "platform/data/TIndexDefs.h"
#include "platform/data/TRecordBuffer.h"
#include "platform/paradox/TPxBlobFile.h"
#include "platform/paradox/TPxFile.h"
#include "platform/paradox/TPxHeader.h"
#include "platform/paradox/TPxIndexTree.h"
#include "platform/paradox/TPxOrderList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// One open Paradox table (.DB with its .PX, .MB and secondary indexes), shared
// by every TTable of the process that opens the same file.
//
// The rows are kept in memory as their record bytes, in the block structure of
// the file; every change is written through at once: changed blocks, then the
// header (new blocks are written before anything links them, so a failure
// leaves the stored table as it was), then the primary index: the index
// blocks the change touched and the index header (the whole index when it
// was found out of date, and at an open's first change that moves blocks). Maintained secondary
// indexes are rewritten whole by Flush() and on close. Flush() makes it durable with fsync.
//
// Rows have ids that never repeat while the object lives; orders list the ids
// sorted by a byte key: order 0 is the primary key (keyed tables) or the
// physical order (others), orders 1.. are the secondary indexes.
//
// All members lock Mutex(); callers that need several calls to agree hold it.
class TPxTableFile {
public:
    using Entry = TPxOrderList::Entry; // sort key, row id

    TPxTableFile(const std::string& dbPath, bool writable,
                 const std::vector<std::string>& passwords);
    ~TPxTableFile();
    TPxTableFile(const TPxTableFile&) = delete;
    TPxTableFile& operator=(const TPxTableFile&) = delete;

    // Makes an empty table (and its .PX, .MB), replacing any table of that name,
    // whole or not at all: files of a table it could not finish are removed.
    // Secondary indexes in `indexes` are not made here (AddIndex does that).
    static void Create(const std::string& dbPath, const TFieldDefs& fields,
                       const TIndexDefs& indexes, const std::string& password);
    // The family files of a table (.DB, .PX, .MB, .VAL, .Xnn, .Ynn, ...), found
    // without regard to case.
    static std::vector<std::string> FamilyFiles(const std::string& dbPath);
    static std::vector<std::string> IndexFiles(const std::string& dbPath);

    // Reads the table again with the files open for writing.
    void ReopenForWriting(const std::vector<std::string>& passwords);

    std::recursive_mutex& Mutex() const noexcept { return mutex_; }
    const std::string& Path() const noexcept { return path_; }
    bool Writable() const noexcept { return db_.Writable(); }
    uint32_t CryptKey() const noexcept { return key_; }
    bool Keyed() const noexcept { return keyFields_ > 0; }
    int FieldCount() const noexcept { return static_cast<int>(fields_.size()); }
    const std::vector<TPxField>& Fields() const noexcept { return fields_; }
    uint8_t Level() const noexcept { return version_; }
    void FillFieldDefs(TFieldDefs& defs) const;
    void FillIndexDefs(TIndexDefs& defs) const;
    // Changes whenever ids or orders were rebuilt from disk; cursors then restart.
    uint64_t Generation() const noexcept { return generation_; }

    // --- orders
    int OrderOf(const TIndexDef* index) const; // 0 for none/primary; -1 when unknown
    const TPxOrderList& Entries(int order) const;
    std::string SortKeyOf(int order, uint64_t id) const;
    // The encoded key prefix for values of the first fields of an order.
    std::string SearchKey(int order, const std::vector<TVariant>& values) const;

    // --- rows
    bool HasRow(uint64_t id) const;
    void Decode(uint64_t id, TRecordBuffer& buffer) const;
    std::string ReadBlob(const std::string& native, int field) const;
    // Writes a row (id 0 inserts) and returns its id.
    uint64_t Post(uint64_t id, const TRecordBuffer& buffer);
    void Delete(uint64_t id);
    void Empty();
    void AddIndex(const TIndexDef& index);
    void DeleteIndex(const std::string& name);
    void Flush();

    // Bookmarks are the row id's 8 bytes.
    static TBookmark BookmarkOf(uint64_t id);
    static uint64_t IdOf(const TBookmark& bookmark);

private:
    static void WriteNewFiles(const std::string& dbPath, const TPxHeaderSpec& layout, bool hasBlob,
                              const std::string& password);
    struct Block;
    struct Row {
        std::string Bytes;
        Block* Owner = nullptr;
        uint64_t Seq = 0;
    };
    struct Block {
        uint16_t Number = 0;
        std::vector<uint64_t> Ids;
        Block* Prev = nullptr;
        Block* Next = nullptr;
    };
    // A block linked into or taken out of the chain during one change.
    struct ChainEdit {
        uint16_t Block;
        uint16_t After; // the block it follows (added blocks); 0: first
        bool Added;
    };
    struct KeyPart {
        int Field;
        bool Descending;
        bool CaseInsensitive;
    };
    struct Order {
        TIndexDef Def;
        std::vector<KeyPart> Parts;
        TPxOrderList Entries;
        std::string Suffix;           // "X03" / "XG0"; empty for the primary order
        uint8_t FileType = 0;         // of the X file
        mutable std::string Paths[2]; // X and Y files, once found
    };

    // loading (TPxTableFile.cpp)
    void Load();
    void LoadHeader();
    void LoadBlocks();
    void CheckPrimaryIndexFile();
    void LoadSecondaryIndexes();
    void BuildOrders();
    std::string FindSibling(const std::string& extension) const;

    // keys (TPxTableFile.cpp)
    std::string PrimaryKey(const std::string& bytes) const;
    std::string OrderKey(const Order& order, const Row& row) const;
    std::vector<KeyPart> PartsOf(const TIndexDef& index) const;
    std::vector<Entry> SortedEntries(const Order& order) const;
    void InsertEntry(Order& order, uint64_t id);
    void EraseEntry(Order& order, uint64_t id);

    // writing (TPxTableWrite.cpp)
    void CheckWritable() const;
    std::string BuildRecord(const Row* old, const TRecordBuffer& buffer, bool inserting,
                            std::vector<uint32_t>& written, std::vector<uint32_t>& released);
    void CheckUnique(const std::string& bytes, uint64_t self) const;
    void PlaceRow(uint64_t id);
    void UnplaceRow(uint64_t id);
    Block* NewBlockAfter(Block* after);
    void ReleaseBlock(Block* block);
    void WriteBlock(const Block* block);
    void WriteFreeBlock(uint16_t number, uint16_t next);
    void WriteHeader();
    void MarkChanging();
    void FinishChange(bool structural);
    void RewriteWhole(int keyFields);
    void Recover() noexcept;
    TPxBlobFile& BlobFile();
    // Gives BLOB values back to the memo file's free space (when it has one).
    void FreeBlobs(const std::vector<uint32_t>& pointers);
    int Capacity() const { return (blockSize_ - 6) / recordSize_; }

    // indexes (TPxIndexFiles.cpp)
    void WritePrimaryIndex();
    void UpdatePrimaryIndex();
    TPxTree::Entry LeafOf(const Block& block) const;
    TPxFile& IndexHandle(const std::string& path);
    void WriteSecondary(const Order& order);
    void WriteSecondaries();
    void SyncIndexBytes();
    std::string SecondaryPath(const Order& order, char letter) const;
    std::optional<Order> ReadSecondaryDefinition(const std::string& xPath) const;
    std::string NewSuffix(const TIndexDef& index) const;
    void ReplaceFile(const std::string& path, const std::string& bytes);

    mutable std::recursive_mutex mutex_;
    std::string path_;
    std::vector<std::string> passwords_;
    bool wantWritable_;
    TPxFile db_;
    std::unique_ptr<TPxBlobFile> mb_;
    std::string header_;
    std::vector<TPxField> fields_;
    int recordSize_ = 0;
    int headerSize_ = 0;
    int blockSize_ = 0;
    int keyFields_ = 0;
    uint8_t version_ = 0;
    uint32_t key_ = 0;
    uint32_t autoInc_ = 0;
    bool orderTrusted_ = true;
    uint64_t generation_ = 0;

    std::unordered_map<uint64_t, Row> rows_;
    std::vector<std::unique_ptr<Block>> blocks_; // by block number; [0] unused
    Block* first_ = nullptr;
    Block* last_ = nullptr;
    std::vector<uint16_t> free_; // free block numbers, head first
    uint32_t usedBlocks_ = 0;    // blocks in the chain
    uint64_t nextId_ = 1;
    uint64_t nextSeq_ = 1;
    std::vector<Order> orders_;
    bool broken_ = false;
    bool secondaryDirty_ = false;
    std::string pxPath_;                          // empty while the table has no .PX
    std::unique_ptr<TPxIndexTree> primary_;       // the .PX as last written; null: rebuild it
    std::vector<ChainEdit> chainEdits_;           // of the change in progress
    std::vector<uint16_t> touchedBlocks_;         // written during the change in progress
    std::map<std::string, TPxFile> indexHandles_; // kept open for the change-counter bytes
    std::set<std::string> unsyncedIndexFiles_;    // rewritten since the last Flush
};
