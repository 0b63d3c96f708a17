#pragma once

#include <cstdint>
#include <string>

class TQLMFieldDefs;
class TQLMPageManager;

// What the rows of a disk table need of their table: its name and ID, its
// database's page manager and options, its column layout, and whether
// cached pages must be read again. The disk table provides it.
class TQLMDiskRecordTable {
public:
    virtual ~TQLMDiskRecordTable() = default;

    virtual std::string GetTableName() const = 0;
    // The table's number in the table list: the owner value of its pages.
    virtual int32_t GetTableID() = 0;
    // The database's page manager; nullptr while the table has none.
    virtual TQLMPageManager* GetPageManager() = 0;
    // Whether a cached page read at that page-cache state must be read again.
    virtual bool NeedsPageReload(int32_t stateCounter) = 0;
    // The table is open exclusively: its cached files may stay loaded.
    virtual bool IsExclusive() const = 0;
    // The database option: map pages probed for room before a new page.
    virtual int32_t GetRandomSearchRetryCount() const = 0;
    // The columns, with their offsets computed (TQLMFieldDefs::CalcFieldOffsets).
    virtual const TQLMFieldDefs& GetFieldDefs() const = 0;
    // The rows are about to change (a write of the rows or their items):
    // what was read of them before may read otherwise from now on.
    virtual void RowsChange() noexcept {}
};
