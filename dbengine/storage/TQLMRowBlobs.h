#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/QLMBlobSlot.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "platform/rtl/InvariantChecks.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// The BLOB values of a cursor's rows that its reader reads row after row,
// read with each row by the row's load, as the row's out-of-row texts are:
// under the row's hold, from the item page the load has at hand, and kept
// beside the record buffer the row went into. A value so kept stands for
// its column of that buffer as the row's texts in the buffer stand for
// theirs, for as long as the buffer holds the row the load put there: a
// read of the same buffer, column and item before the next load, with no
// row of the table changed since, is served the value instead of reading
// the item again.
//
// Which columns a load reads follows the reader: a read of the loaded
// buffer that found no value asks for its column, and a column whose values
// the reader leaves unread for a few rows running is read with the rows no
// more. A reader that asks for nothing costs the loads nothing.
//
// With the invariant checks on, each value served is handed to a checker
// (SetChecker) that compares it with a read of its item, where no page
// changed since the value was read.
//
// One cursor's, used by the thread that uses the cursor.
class TQLMRowBlobs {
public:
    // A column's value as read with a row: the item's header fields and its
    // stored bytes; with the invariant checks on, the page manager's stamp
    // it was read under, where that was known.
    struct TValue {
        int32_t Tag = 0;
        int64_t FullLength = 0;
        bool Stamped = false;
        TQLMPageManager::TStamp Stamp;
        std::string_view Bytes() const noexcept {
            return {bytes_.get(), static_cast<size_t>(size_)};
        }

    private:
        friend class TQLMRowBlobs;
        std::unique_ptr<char[]> bytes_;
        int64_t size_ = 0;
        int64_t room_ = 0;
    };

    // A load of a row into `buffer` begins, while the table counts
    // `rowChanges` changes of its rows (TQLMTableData::RowChanges), which
    // stay where the load can see them: the values read before stand for
    // nothing any more.
    void StartLoad(const void* buffer, const std::atomic<uint64_t>& rowChanges) noexcept {
        buffer_ = buffer;
        // Without a value read since the last load, and none to read, there
        // is nothing to drop: most walks ask for no value.
        if (wanted_ == 0 && !loaded_)
            return;
        ++load_;
        loaded_ = false;
        rowChanges_ = &rowChanges;
        changesAtLoad_ = rowChanges.load(std::memory_order_relaxed);
    }
    // Whether the loads read any column for the reader.
    bool Wanted() const noexcept { return wanted_ > 0; }
    // Whether the loads read the column (a table field number).
    bool Wanted(int32_t column) const noexcept {
        return static_cast<size_t>(column) < columns_.size() &&
               columns_[static_cast<size_t>(column)].Credit > 0;
    }

    // The load under way reads the column: each load of a column counts
    // against the reads that keep it wanted, and the value read before is
    // gone.
    void Load(int32_t column) noexcept {
        TColumn& at = columns_[static_cast<size_t>(column)];
        at.Load = 0;
        at.Value.Stamped = false;
        if (at.Credit > 0)
            Credit(at, static_cast<uint8_t>(at.Credit - 1));
    }
    // The column's value, read by the load under way: the item `reference`
    // whose stored bytes lie at `bytes` and whose header gave the tag and
    // full length, stored in the record buffer's column at `bufferOffset`.
    // `plain` for a column that stores its values uncompressed. The value,
    // for its stamp.
    TValue& Loaded(int32_t column, const TQLMRecordID& reference, int32_t bufferOffset, bool plain,
                   int32_t tag, int64_t fullLength, const uint8_t* bytes, int64_t size) {
        TColumn& at = columns_[static_cast<size_t>(column)];
        TValue& value = at.Value;
        if (size > value.room_)
            Grow(value, size);
        std::memcpy(value.bytes_.get(), bytes, static_cast<size_t>(size));
        value.size_ = size;
        value.Tag = tag;
        value.FullLength = fullLength;
        at.Reference = reference;
        at.BufferOffset = bufferOffset;
        at.Plain = plain && size >= fullLength;
        at.Load = load_;
        loaded_ = true;
        return value;
    }

    // The column's value read with the row that `buffer` holds, where the
    // buffer's column holds the item the value was read from and no row of
    // the table changed since; for a `plain` read only a value stored
    // uncompressed and whole. Null otherwise.
    const TValue* Served(int32_t column, const void* buffer, bool plain) noexcept {
        if (buffer != buffer_ || static_cast<size_t>(column) >= columns_.size())
            return nullptr;
        TColumn& at = columns_[static_cast<size_t>(column)];
        if (at.Load != load_ || at.Load == 0 || (plain && !at.Plain) ||
            rowChanges_->load(std::memory_order_relaxed) != changesAtLoad_ ||
            !SlotHolds(static_cast<const uint8_t*>(buffer), column, at))
            return nullptr;
        if (at.Credit < kServedCredit)
            Credit(at, kServedCredit);
        if (InvariantChecks::Enabled()) [[unlikely]]
            Check(column, buffer, at.Value);
        return &at.Value;
    }
    // With the invariant checks on, `checker` (column, buffer, value) sees
    // every value served (and raises std::logic_error for a wrong one).
    using TChecker = std::function<void(int32_t, const void*, const TValue&)>;
    void SetChecker(TChecker checker) { checker_ = std::move(checker); }
    // A read of the column of `buffer` found no value: where the buffer is
    // the one the loads read into, the next loads read the column.
    void Ask(int32_t column, const void* buffer);

    // Every value and every wanted column goes.
    void Clear() noexcept;

private:
    // A column asked for is loaded with the next rows; one whose value was
    // served is loaded with the next kServedCredit rows at least.
    static constexpr uint8_t kAskedCredit = 2;
    static constexpr uint8_t kServedCredit = 4;

    struct TColumn {
        TValue Value;
        TQLMRecordID Reference;
        int32_t BufferOffset = 0;
        uint64_t Load = 0; // the load that read the value; 0: none
        bool Plain = false;
        uint8_t Credit = 0;
    };
    [[gnu::cold]] void Check(int32_t column, const void* buffer, const TValue& value) const;
    // Whether the buffer's column is not null and holds the reference of
    // the value's item.
    static bool SlotHolds(const uint8_t* buffer, int32_t column, const TColumn& at) noexcept {
        const uint8_t* slot = buffer + at.BufferOffset;
        return (buffer[column / 8] & (1u << (column % 8))) == 0 &&
               GetLE<uint16_t>(slot + QLMBlobMarkerOffset) == QLMBlobStoredMarker &&
               std::memcmp(slot, &at.Reference, sizeof(TQLMRecordID)) == 0;
    }
    // The room grows to the largest value the column had: most values of
    // a column are alike in size, and a row's load allocates nothing.
    static void Grow(TValue& value, int64_t size);
    void Credit(TColumn& column, uint8_t credit) noexcept {
        wanted_ += (credit > 0 ? 1 : 0) - (column.Credit > 0 ? 1 : 0);
        column.Credit = credit;
    }

    std::vector<TColumn> columns_;
    int32_t wanted_ = 0;
    uint64_t load_ = 0;
    bool loaded_ = false; // a value was read since the load began
    const void* buffer_ = nullptr;
    const std::atomic<uint64_t>* rowChanges_ = nullptr;
    uint64_t changesAtLoad_ = 0;
    TChecker checker_;
};
