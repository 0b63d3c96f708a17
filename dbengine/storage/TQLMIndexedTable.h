#pragma once

#include "dbengine/base/TQLMRecordID.h"

#include <cstdint>
#include <memory>
#include <string_view>

class TQLMBaseFieldManager;
class TQLMKeyTexts;
class TQLMPageManager;
struct TQLMNavigationRequest;

// A table's rows written anew, one after another, in the order of an index
// being built: they take the place of the table's rows once kept, and go
// otherwise.
class TQLMRowsInKeyOrder {
public:
    virtual ~TQLMRowsInKeyOrder() = default;
    // The next row; the rows are numbered from 0 in the order they come.
    virtual void Append(const void* record) = 0;
    // Stores the text anew after those stored before it and points the
    // column of `record` (a row about to be appended) at it, so that rows
    // read in this order read their texts in order too. The record keeps
    // its place where the column's texts cannot be stored so.
    virtual void StoreTextAnew(void* /*record*/, int32_t /*fieldNo*/, std::string_view /*text*/) {}
    // The record ID the row of that number has once the rows are kept.
    virtual TQLMRecordID IDOf(uint32_t place) const = 0;
    // A row appended, by its number.
    virtual void Read(uint32_t place, void* record) = 0;
    // The rows replace the table's; every cursor's place in them is lost.
    virtual void Keep() = 0;
};

// What an index manager and its indexes need of the table they belong to.
// The table object implements it; tests use a small stand-in.
class TQLMIndexedTable {
public:
    virtual ~TQLMIndexedTable() = default;

    // Where the table's stored indexes keep their pages.
    virtual TQLMPageManager* GetPageManager() = 0;
    // The columns that keys are built from.
    virtual TQLMBaseFieldManager* GetFieldManager() = 0;
    virtual int32_t GetRecordBufferSize() = 0;
    // Whether a cached page read at that state counter must be read again.
    virtual bool NeedsPageReload(int32_t stateCounter) = 0;
    // The record manager's move in storage order (mode 0 reads the record
    // at the request's ID into the request's buffer).
    virtual void NavigateRecords(TQLMNavigationRequest& request) = 0;
    // A hint that a walk reads the record soon (an index walk looking
    // ahead): the table may bring its bytes nearer. Changes nothing.
    virtual void ReadsSoon(const TQLMRecordID& /*recordID*/) {}
    // A new object ID of the table's database.
    virtual int32_t NextObjectID() = 0;
    // Whether an index built over all the rows may take their keys in key
    // order. Its entries read the same, but its pages are packed otherwise
    // than by the row by row build, which a table kept in a file must not
    // show.
    virtual bool BuildsIndexesInKeyOrder() const { return false; }
    // The texts that order the keys of MEMO and WIDEMEMO columns; none
    // where such keys keep the order of their bytes.
    virtual TQLMKeyTexts* KeyTexts() { return nullptr; }
    // Whether rows that may be written anew in the order of an index built
    // over all of them (the cursor's RowsFollowNewIndex) are to be: they
    // outgrew what the table keeps of them in memory, or the build would
    // keep more than `mostBytes` of them at `bytesPerRow` each.
    virtual bool RowsOutgrewMemory(size_t /*bytesPerRow*/, size_t /*mostBytes*/) { return false; }
    // Whether the texts that order keys (KeyTexts) went to a file, where a
    // walk in key order would read each at its place.
    virtual bool KeyTextsOutgrewMemory() { return false; }
    // An empty set of rows to take them in that order, where
    // RowsOutgrewMemory.
    virtual std::unique_ptr<TQLMRowsInKeyOrder> NewRowsInKeyOrder() { return nullptr; }
    // The index pages a build has finished with go to their storage, so
    // that it holds few of them in memory at once.
    virtual void SettleIndexPages(int32_t /*sessionID*/) {}
};
