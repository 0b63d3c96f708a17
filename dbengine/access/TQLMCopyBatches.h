#pragma once

#include <cstdint>
#include <exception>
#include <string>

class TQLMBaseSession;
class TQLMDataSet;
class TQLMPageManager;

// The records a copy appends to a table of a disk database outside a
// transaction, committed in batches instead of one commit each, whose
// journal writes and syncs cost more than the record's own work. A batch is
// a transaction of the table's session, committed durably once it holds
// TLimits::Records records or the pages it changed reach TLimits::Bytes, and
// when the copy ends. The records bound how long a batch holds its tables
// (about a second of work); the bytes are what a transaction keeps in memory
// before it spills its pages, so that a batch spills none and its journal
// stays as small. With the default limits a batch's commit costs a few
// percent of its records' work.
//
// What stays: a record refused for itself (a key or a constraint refused it
// before the table wrote anything) is only left out; every batch committed
// stays. A batch whose commit failed, or that holds a write the storage
// failed or that failed part way, is dropped whole (its transaction rolled
// back), and the copy ends there. This object is the one place that knows
// how many of the copy's records are committed.
//
// Elsewhere (memory and temporary tables, a session inside a transaction of
// its own) the object is inactive: every call does nothing, and each record
// keeps the commit of its own write, if any.
class TQLMCopyBatches {
public:
    struct TLimits {
        int64_t Records = 100000;
        // TQLMDiskPageManager::kDefaultSpillBytes
        int64_t Bytes = 8 << 20;
    };

    // Opens the first batch when `destination` (open) commits each write
    // alone.
    explicit TQLMCopyBatches(TQLMDataSet& destination);
    TQLMCopyBatches(TQLMDataSet& destination, TLimits limits);
    // A batch still open is rolled back: whoever ends without Commit gives
    // its records up.
    ~TQLMCopyBatches();
    TQLMCopyBatches(const TQLMCopyBatches&) = delete;
    TQLMCopyBatches& operator=(const TQLMCopyBatches&) = delete;

    bool Active() const noexcept { return session_ != nullptr; }

    // After a record was posted, between two records: commits the batch
    // once it is full and opens the next. False when the commit failed: the
    // batch was dropped, and the copy ends.
    bool Posted();
    // A post failed in a way the batch cannot keep: the batch is dropped.
    void Drop() noexcept;
    // Commits the open batch, at the end of the copy; false when the commit
    // failed and dropped it. Nothing is opened after it.
    bool Commit();

    int64_t Committed() const noexcept { return committed_; }
    // Whether a batch was dropped; how many records went with it.
    bool BatchDropped() const noexcept { return batchDropped_; }
    int64_t Dropped() const noexcept { return dropped_; }
    // The error of the commit that failed; empty when none did.
    const std::string& CommitFailure() const noexcept { return commitFailure_; }
    // The error of the first commit whose durability the medium did not
    // confirm: it stands, as does every batch after it. Null when none.
    std::exception_ptr Unconfirmed() const noexcept { return unconfirmed_; }
    // What a dropped batch took and what stays (and, after a commit whose
    // durability was not confirmed, that a power loss may still undo some of
    // it), as words that follow the error that dropped it.
    std::string DropNote() const;

private:
    void Open();
    bool End();
    bool PagesFull() const;

    TQLMDataSet& destination_;
    TLimits limits_;
    TQLMBaseSession* session_ = nullptr;
    const TQLMPageManager* pages_ = nullptr; // of the destination's table
    bool open_ = false;
    int64_t posted_ = 0; // in the open batch
    int64_t committed_ = 0;
    int64_t dropped_ = 0;
    bool batchDropped_ = false;
    std::string commitFailure_;
    std::exception_ptr unconfirmed_;
};
