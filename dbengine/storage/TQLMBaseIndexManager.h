#pragma once

#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/storage/TQLMDefinitionStamp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMCursor;
class TQLMFieldDefs;
class TQLMIndex;
class TQLMIndexedTable;
class TQLMPageManager;
class TQLMStream;
class TQLMTemporaryPageManager;
struct TQLMNavigationRequest;

// The indexes of one table: their definitions and the index objects opened
// for them (lazily, by GetIndex). The table reaches its indexes only through
// this manager and the index contract.
//
// Not-stored indexes (the working indexes of sorting and SQL) keep their
// pages in the manager's own temporary page manager, are never written to
// the table's metadata, and vanish with the manager.
//
// No lock of its own: the owning table calls it under its critical section.
class TQLMBaseIndexManager {
public:
    // 20084 without a table.
    explicit TQLMBaseIndexManager(TQLMIndexedTable* table);
    TQLMBaseIndexManager(const TQLMBaseIndexManager&) = delete;
    TQLMBaseIndexManager& operator=(const TQLMBaseIndexManager&) = delete;
    // Closes every index object; the not-stored indexes' pages go with the
    // temporary page manager.
    virtual ~TQLMBaseIndexManager();

    // The index definitions, then the page manager's own stream form.
    virtual void LoadFromStream(TQLMStream& stream);
    virtual void SaveToStream(TQLMStream& stream);
    // Made on first use.
    virtual TQLMTemporaryPageManager& GetTemporaryPageManager();
    virtual void AssignIndexDefs(const TQLMIndexDefs& indexDefs);

    TQLMPageManager& GetIndexPageManager(const TQLMIndex& index);
    int32_t FindIndexIDByFields(const std::vector<std::string>* fieldNames,
                                const std::vector<std::string>* directions,
                                const std::vector<std::string>* caseOptions) const;
    TQLMIndex* FindOpenIndex(int32_t indexID) const;
    // The open index object, else OpenIndex.
    TQLMIndex& GetIndex(int32_t indexID);
    // 20018 for an ID of no definition.
    TQLMIndex& OpenIndex(int32_t indexID);
    void CloseIndex(int32_t indexID);
    // Gives the definition a new object ID, adds a copy and builds it over
    // every row; the new index's ID.
    int32_t CreateIndex(TQLMCursor& cursor, const TQLMIndexDef& indexDef);
    // Builds the listed definition of that object ID. A failure frees what
    // was built, removes the definition and raises again, so the table only
    // keeps indexes that were built whole.
    void BuildIndex(TQLMCursor& cursor, const TQLMIndexDef& indexDef);
    // Frees the index's pages; the definition stays, without pages.
    void ClearIndex(int32_t sessionID, int32_t indexID);
    void ClearAllIndexes(int32_t sessionID);
    void DropIndex(int32_t sessionID, int32_t indexID);
    void DropAllIndexes(int32_t sessionID);
    void DropTemporaryIndexes(int32_t sessionID);

    // A move in the key order of the request's index (from a record that is
    // gone: result 3).
    void Navigate(int32_t sessionID, TQLMNavigationRequest& request);
    // Keep every index current with a change of the cursor's record.
    void InsertRecordKeys(TQLMCursor& cursor);
    void UpdateRecordKeys(TQLMCursor& cursor);
    // Removes the keys of the stored row (re-read into the cursor's buffer);
    // nothing when the row is gone. A caller that has just read the stored
    // row into the buffer says so with `storedRowRead`, and it is not read
    // again. Text columns flagged in `unread` are left out of the re-read
    // (set null in the buffer).
    void DeleteRecordKeys(TQLMCursor& cursor, bool storedRowRead = false,
                          const std::vector<uint8_t>* unread = nullptr);
    // The key removals of many rows of one session follow one another, with
    // no other change of the indexes, from BeginRemovalRun until
    // EndRemovalRun (see TQLMIndex).
    void BeginRemovalRun();
    void EndRemovalRun() noexcept;
    // Flags, by column of `fields`, the text columns no index key holds: the
    // keys of a row can be had without reading their strings.
    std::vector<uint8_t> TextColumnsOutsideKeys(const TQLMFieldDefs& fields) const;
    // The same flags into `outside`, in its memory.
    void TextColumnsOutsideKeys(const TQLMFieldDefs& fields, std::vector<uint8_t>& outside) const;
    // Two buffers compared by an index over `columnCount` columns (0: all);
    // 11497 for an ID of no index.
    int CompareRecordKeys(int32_t indexID, const void* a, const void* b, int32_t columnCount);

    // Write access may change the definitions: it renews the stamp.
    TQLMIndexDefs& IndexDefs() noexcept {
        stamp_.Renew();
        return indexDefs_;
    }
    const TQLMIndexDefs& IndexDefs() const noexcept { return indexDefs_; }
    // Renewed whenever the definitions may have changed: a cursor's copy
    // taken at the same stamp is still current.
    uint64_t Stamp() const noexcept { return stamp_.Value(); }
    TQLMIndexedTable* Table() const noexcept { return table_; }
    int32_t OpenIndexCount() const noexcept { return static_cast<int32_t>(openIndexes_.size()); }

private:
    TQLMIndexDef* FindDef(int32_t indexID) const;
    void CommitTemporaryPages(const TQLMCursor& cursor, bool touchedNotStored);

    TQLMIndexedTable* table_;
    TQLMIndexDefs indexDefs_;
    std::vector<std::unique_ptr<TQLMIndex>> openIndexes_;
    TQLMPageManager* pageManager_;
    std::unique_ptr<TQLMTemporaryPageManager> temporaryPageManager_;
    TQLMDefinitionStamp stamp_;
    bool removalRun_ = false;
};
