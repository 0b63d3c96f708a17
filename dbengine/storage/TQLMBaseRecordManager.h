#pragma once

#include "dbengine/base/QLMThreadSafety.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMReentrantLock.h"

#include <cstdint>
#include <functional>
#include <mutex>

class TQLMStream;

// The keeper of one table's rows. The disk, temporary and memory tables each
// have their own kind; the table reaches its rows only through this
// interface. Every kind keeps RecordCount up to date. A kind whose table
// does not call it under the table's own critical section guards its state
// with the manager's re-entrant one below; the disk kind does not need it.
class TQLMBaseRecordManager {
public:
    explicit TQLMBaseRecordManager(int32_t recordBufferSize) : RecordBufferSize(recordBufferSize) {}
    TQLMBaseRecordManager(const TQLMBaseRecordManager&) = delete;
    TQLMBaseRecordManager& operator=(const TQLMBaseRecordManager&) = delete;
    virtual ~TQLMBaseRecordManager() = default;

    void Lock() QLM_ACQUIRE(lock_) { lock_.lock(); }
    void Unlock() QLM_RELEASE(lock_) { lock_.unlock(); }

    virtual int64_t GetRecordCount() { return RecordCount; }
    virtual void EmptyTable(int32_t sessionID) = 0;
    // Stores a new row from the record buffer; recordID receives its ID. The
    // buffer's new BLOB values are stored, and their slots then refer to them.
    virtual bool InsertRecord(void* recordBuffer, TQLMRecordID& recordID, int32_t sessionID) = 0;
    virtual bool UpdateRecord(void* /*recordBuffer*/, const TQLMRecordID& /*recordID*/,
                              int32_t /*sessionID*/) {
        return false;
    }
    virtual bool DeleteRecord(const TQLMRecordID& /*recordID*/, int32_t /*sessionID*/) {
        return false;
    }
    // Deletes a record the session read (Navigate) just before, changing no
    // page of the table's rows since: a manager may take the row's stored
    // bytes from that read.
    virtual bool DeleteReadRecord(const TQLMRecordID& recordID, int32_t sessionID) {
        return DeleteRecord(recordID, sessionID);
    }
    virtual bool RecordExists(const TQLMRecordID& recordID, int32_t sessionID) = 0;
    // Serves the current, next and prior moves in storage order.
    virtual void Navigate(TQLMNavigationRequest& request) = 0;
    // See TQLMIndexedTable::ReadsSoon.
    virtual void ReadsSoon(const TQLMRecordID& /*recordID*/) {}
    // Navigate again and again, each move from where the one before ended,
    // while a record is found and `visit` asks for the next one. The visit
    // may read anything but changes no row.
    virtual void NavigateRun(TQLMNavigationRequest& request, const std::function<bool()>& visit) {
        for (;;) {
            Navigate(request);
            if (request.Result != nrFound || !visit())
                return;
            request.FromStart = 0;
            request.FromEnd = 0;
        }
    }
    // The 1-based position of the record in storage order.
    virtual int64_t GetRecNo(const TQLMRecordID& recordID, int32_t sessionID) = 0;
    virtual void LoadFromStream(TQLMStream& /*stream*/) {}
    virtual void SaveToStream(TQLMStream& /*stream*/) {}
    // Appends a row while a saved table loads, without any check.
    virtual void AppendRawRecord(const void* /*recordData*/, TQLMRecordID& /*recordID*/) {}

    const int32_t RecordBufferSize;
    int64_t RecordCount = 0;
    // Set by the table from the reading cursor before every move: a row
    // that cannot be read whole is given with its unreadable values null.
    bool RepairRead = false;

private:
    // Named in the scoped lock's annotation.
    friend class TQLMRecordManagerLock;

    TQLMReentrantLock lock_;
};
