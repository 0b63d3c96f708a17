#pragma once

#include "platform/data/TDataSet.h"
#include "platform/paradox/TPxFile.h"

#include <functional>
#include <memory>
#include <string>

class TPxOrderList;
class TPxTableFile;
class TSession;

enum TTableType { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII };

// A Paradox table as a dataset.
//
// DatabaseName is an alias of the session or a folder (Windows form such as
// "d:\Kestrix\RAW", resolved through the drive map, or a native Linux path);
// TableName is the file name, ".DB" added when it has no extension. A
// TableName with a folder in it is used as the whole path.
//
// Exclusive opens lock the .DB against every other open, in this process and
// others; other opens share it. ReadOnly opens never write. All rows are
// read when the table opens; every Post or Delete is written to the files at
// once, FlushBuffers forces it to the disk (fsync), so a flushed row survives
// a crash of the program or the machine.
//
// Index names: "" is the primary index (the key of a keyed table; physical
// order otherwise); secondary indexes by name; IndexFieldNames picks the index
// that starts with the given fields.
class TTable : public TDataSet {
public:
    explicit TTable(TComponent* owner);
    ~TTable() override;

    const std::string& DatabaseName() const noexcept { return databaseName_; }
    void SetDatabaseName(const std::string& name);
    const std::string& TableName() const noexcept { return tableName_; }
    void SetTableName(const std::string& name);
    TTableType TableType() const noexcept { return tableType_; }
    void SetTableType(TTableType type);
    bool Exclusive() const noexcept { return exclusive_; }
    void SetExclusive(bool exclusive);
    bool ReadOnly() const noexcept { return readOnly_; }
    void SetReadOnly(bool readOnly);
    TSession& Session() const noexcept { return *session_; }
    void SetSession(TSession* session);

    // The .DB file as a native path.
    std::string TablePath() const;
    bool Exists() const;

    // Makes the table from FieldDefs() and IndexDefs() (a primary index must
    // name the leading fields), replacing a table of that name. With a
    // password the table is encrypted.
    void CreateTable();
    void CreateTable(const std::string& password);
    void EmptyTable();
    void DeleteTable();
    void RenameTable(const std::string& newTableName);
    // Adds an index (open or closed table). Options ixPrimary make the table
    // keyed on its leading fields, or rebuild its primary index when it is
    // keyed already; other indexes need a name.
    void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                  const std::string& descFields = "");
    void DeleteIndex(const std::string& name);
    // Posts a pending edit and makes everything written so far durable.
    void FlushBuffers();
    // Reads the table's definitions without opening it.
    void UpdateFieldDefs();
    void UpdateIndexDefs();

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode) override;
    void InternalGotoBookmark(const TBookmark& bookmark) override;
    bool InternalBookmarkValid(const TBookmark& bookmark) override;
    int InternalGetRecordCount() override;
    int InternalGetRecNo() override;
    void InternalSetRecNo(int recNo) override;
    void InternalPost(TRecordBuffer& buffer, bool inserting) override;
    void InternalDelete() override;
    void InternalRefresh() override;
    std::string InternalReadBlob(const TRecordBuffer& buffer, int fieldIndex) override;
    bool InternalCanModify() const override;
    void InternalSwitchIndex(const TIndexDef* index) override;
    bool InternalGotoKey(const std::vector<TVariant>& key, bool nearest) override;
    void InternalSetRange(const std::vector<TVariant>* low,
                          const std::vector<TVariant>* high) override;
    void InternalCancelRange() override;

private:
    enum class Where { Before, On, After };

    void CheckTableName() const;
    // Inside a catch: the caught database error again, named after this table.
    [[noreturn]] void Rethrow() const;
    void CheckPassword(const TPxTableFile& file) const;
    std::shared_ptr<TPxTableFile> AcquireClosed(TPxFile& lock) const;
    // Opens the closed table's file for `read` to take its definitions from.
    void ReadDefinitions(const std::function<void(const TPxTableFile&)>& read) const;
    void Bounds(size_t& low, size_t& high) const;
    void Place(size_t position);
    size_t KeyPosition(const TPxOrderList& entries, bool after) const;
    void Read(TRecordBuffer& buffer) const;

    std::string databaseName_;
    std::string tableName_;
    TTableType tableType_ = ttDefault;
    bool exclusive_ = false;
    bool readOnly_ = false;
    TSession* session_;

    std::shared_ptr<TPxTableFile> file_;
    TPxFile lock_;
    int order_ = 0;
    std::string low_, high_;
    bool hasLow_ = false, hasHigh_ = false;
    Where where_ = Where::Before;
    uint64_t id_ = 0;
    std::string key_;     // sort key of the cursor's row, still valid when the row is gone
    size_t position_ = 0; // where the cursor was last placed; may be stale
};
