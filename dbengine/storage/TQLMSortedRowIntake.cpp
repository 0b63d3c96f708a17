#include "dbengine/storage/TQLMSortedRowIntake.h"

#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/storage/TQLMKeyTexts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>
#include <optional>
#include <utility>

// A row in the sort: its key with the texts of the key's text columns
// behind it (TQLMBTreeKeyRef::CompareCarrying); its record: none while rows
// are stored as they come, else a byte per text column (1 where its text was
// carried, to be stored from the key), the row's bytes, and each other value
// carried (field number, size, bytes).
namespace {

constexpr size_t kRowsBetweenInterruptChecks = 1024;

void AppendU32(std::string& to, uint32_t value) {
    to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

uint32_t ReadU32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The rows the sort itself keeps: a bound where only the first rows are
// stored, none where rows are told apart only once sorted (the first of
// equal keys) or where every row that comes is among those stored anyway.
TQLMSortRequest SortOwnRequest(const TQLMSortRequest& request, const TQLMSortedRows::TKept& kept,
                               size_t budget) {
    TQLMSortRequest own{budget, request.KeepRows, request.ExpectedRows};
    if (kept.FirstOfEqualKeys || (request.ExpectedRows > 0 && request.KeepRows >= 0 &&
                                  static_cast<uint64_t>(request.KeepRows) >= request.ExpectedRows))
        own.KeepRows = -1;
    return own;
}

} // namespace

TQLMSortedRowIntake::TQLMSortedRowIntake(const TQLMIndexDef& index, const TTable& table,
                                         const TQLMSortRequest& request, const TKept& kept,
                                         std::unique_ptr<TStorage> storage)
    : keyRef_([&] {
          TQLMBTreeKeyRef keyRef;
          keyRef.Build(index, &table.Fields, table.Texts);
          return keyRef;
      }()),
      order_(keyRef_, QLMShortcuts::On(QLMShortcuts::TShortcut::SortPrefixes)), kept_(kept),
      request_(SortOwnRequest(request, kept, table.BudgetBytes)),
      sort_(std::make_unique<TQLMRowSort>(order_, request_)), storage_(std::move(storage)),
      cursor_(table.Cursor), recordSize_(table.RecordSize),
      keySize_(static_cast<size_t>(keyRef_.KeySize)),
      inPlace_(table.InPlaceBytes > 0 && request.KeepRows < 0 && !kept.FirstOfEqualKeys &&
               kept.SkipRows <= 0 && kept.StoredRows < 0),
      inPlaceBytes_(table.InPlaceBytes) {
    for (int32_t i = 0; i < index.GetColumnCount(); ++i)
        columns_.push_back(index.GetColumn(i));
    for (const TQLMBTreeKeyColumn& column : keyRef_.Columns)
        if (column.ByText)
            textColumns_.push_back(&column);
    // Rows ordered by a text go through the sort whole, their texts with
    // them: stored as they came, a result read in key order would read its
    // texts back at random, a window of the texts' file for each.
    if (!textColumns_.empty())
        inPlace_ = false;
    if (inPlace_ && QLMShortcuts::On(QLMShortcuts::TShortcut::KeysApart))
        keys_ = std::make_unique<TQLMInPlaceKeySort>(order_, keySize_, InPlaceRowsToCome(request),
                                                     sort_->BudgetBytes() / 2);
    cursor_.InsertsSortedBy = this;
}

TQLMSortedRowIntake::~TQLMSortedRowIntake() {
    if (cursor_.InsertsSortedBy == this)
        cursor_.InsertsSortedBy = nullptr;
}

// The rows told to come, as far as they may be stored in place.
size_t TQLMSortedRowIntake::InPlaceRowsToCome(const TQLMSortRequest& request) const noexcept {
    const size_t mostInPlace = recordSize_ > 0 ? inPlaceBytes_ / recordSize_ + 1 : 0;
    return static_cast<size_t>(std::min<uint64_t>(request.ExpectedRows, mostInPlace));
}

// The buffers of the values carried stay from row to row.
TQLMSortedRowIntake::TCarried& TQLMSortedRowIntake::NextCarried() {
    if (carriedCount_ == carried_.size())
        carried_.emplace_back();
    return carried_[carriedCount_++];
}

bool TQLMSortedRowIntake::Carry(void* record, int32_t fieldNo, std::string_view bytes) {
    if (inPlace_ || !QLMShortcuts::On(QLMShortcuts::TShortcut::KeyTextsAnew))
        return false;
    TCarried& carried = NextCarried();
    carried.FieldNo = fieldNo;
    carried.Bytes.assign(bytes);
    carried.Stored = false;
    SetNullBit(record, fieldNo, false);
    return true;
}

void TQLMSortedRowIntake::TakeKeyText(int32_t fieldNo, std::string_view text) {
    TCarried& carried = NextCarried();
    carried.FieldNo = fieldNo;
    carried.Bytes.assign(text);
    carried.Stored = true;
}

bool TQLMSortedRowIntake::OrdersByText(int32_t fieldNo) const noexcept {
    for (const TQLMBTreeKeyColumn* column : textColumns_)
        if (column->FieldNo == fieldNo)
            return true;
    return false;
}

void TQLMSortedRowIntake::MakeKey(const void* record) {
    key_.resize(keySize_);
    auto* key = reinterpret_cast<uint8_t*>(key_.data());
    keyRef_.KeyFromRecord(record, key);
    flags_.clear();
    for (const TQLMBTreeKeyColumn* textColumn : textColumns_) {
        const TQLMBTreeKeyColumn& column = *textColumn;
        const TCarried* text = nullptr;
        for (size_t i = 0; i < carriedCount_ && key[column.KeyOffset] == 0; ++i)
            if (carried_[i].FieldNo == column.FieldNo)
                text = &carried_[i];
        flags_.push_back(text != nullptr && !text->Stored ? 1 : 0);
        if (text != nullptr) {
            AppendU32(key_, static_cast<uint32_t>(text->Bytes.size()));
            key_.append(text->Bytes);
        } else {
            keyRef_.AppendCarriedText(key, column, key_);
        }
        key = reinterpret_cast<uint8_t*>(key_.data());
    }
}

void TQLMSortedRowIntake::Add(const void* record) {
    if (sort_->Rows() % kRowsBetweenInterruptChecks == 0)
        TQLMInterrupt::Check();
    if (inPlace_) {
        AddInPlace(record);
        return;
    }
    MakeKey(record);
    const size_t carried = std::exchange(carriedCount_, 0);
    const auto* key = reinterpret_cast<const uint8_t*>(key_.data());
    if (!sort_->Wants(key, static_cast<uint32_t>(key_.size()))) {
        sort_->Skip();
        return;
    }
    AddToSort(record, carried);
}

int32_t TQLMSortedRowIntake::RefusingLeadField() const noexcept {
    if (inPlace_ || request_.KeepRows < 0 || !keyRef_.HasSortPrefix())
        return -1;
    return keyRef_.Columns.front().FieldNo;
}

// The last row kept leads with the bound's prefix, which only falls while
// rows come: a row above it now goes after every row the sort keeps.
bool TQLMSortedRowIntake::RefuseRowLedBy(std::string_view value) {
    if (carriedCount_ != 0 || RefusingLeadField() < 0)
        return false;
    if (!boundAsked_) {
        refusalBound_ = sort_->RefusalBound();
        boundAsked_ = true;
    }
    if (!refusalBound_ || !keyRef_.LeadValueAbove(value, *refusalBound_))
        return false;
    CountRefusedRow();
    return true;
}

// As Add counts it: the interrupt is checked where the row's number is a
// multiple of kRowsBetweenInterruptChecks.
void TQLMSortedRowIntake::CountRefusedRow() {
    if (sort_->Rows() % kRowsBetweenInterruptChecks == 0)
        TQLMInterrupt::Check();
    sort_->Skip();
}

// The row is stored now, its values stored already; the sort takes its key.
void TQLMSortedRowIntake::AddInPlace(const void* record) {
    MakeKey(record);
    carriedCount_ = 0;
    storage_->Holding([&] { storage_->AppendRow(record); });
    storedBytes_ += recordSize_;
    if (keys_) {
        keys_->Add(reinterpret_cast<const uint8_t*>(key_.data()));
        sort_->Skip();
        if (storedBytes_ > inPlaceBytes_ || keys_->OverBudget())
            TakeRowsIntoSort();
        return;
    }
    sort_->Add(reinterpret_cast<const uint8_t*>(key_.data()), static_cast<uint32_t>(key_.size()),
               nullptr, 0u);
    if (storedBytes_ > inPlaceBytes_)
        TakeRowsIntoSort();
}

void TQLMSortedRowIntake::TakeRowsIntoSort() {
    inPlace_ = false;
    keys_.reset();
    sort_ = std::make_unique<TQLMRowSort>(order_, request_);
    storage_->Holding([&] {
        storage_->TakeBackRows([&](const void* record) {
            MakeKey(record);
            AddToSort(record, 0);
        });
    });
}

void TQLMSortedRowIntake::AddToSort(const void* record, size_t carried) {
    boundAsked_ = false;
    others_.clear();
    for (size_t i = 0; i < carried; ++i) {
        const TCarried& value = carried_[i];
        if (value.Stored || OrdersByText(value.FieldNo))
            continue;
        AppendU32(others_, static_cast<uint32_t>(value.FieldNo));
        AppendU32(others_, static_cast<uint32_t>(value.Bytes.size()));
        others_.append(value.Bytes);
    }
    const auto* key = reinterpret_cast<const uint8_t*>(key_.data());
    const auto keySize = static_cast<uint32_t>(key_.size());
    if (flags_.empty() && others_.empty()) {
        sort_->Add(key, keySize, record, static_cast<uint32_t>(recordSize_));
        return;
    }
    carries_ = carries_ || !others_.empty() ||
               std::any_of(flags_.begin(), flags_.end(), [](char flag) { return flag != 0; });
    const TQLMRowSort::TRecordPart parts[] = {
        {flags_.data(), static_cast<uint32_t>(flags_.size())},
        {record, static_cast<uint32_t>(recordSize_)},
        {others_.data(), static_cast<uint32_t>(others_.size())}};
    sort_->Add(key, keySize, parts, std::size(parts));
}

void TQLMSortedRowIntake::Store() {
    if (stored_)
        return;
    stored_ = true;
    storage_->Holding([&] {
        TQLMRowsInKeyOrder rows = inPlace_ ? StoreInPlace() : StoreSorted();
        rows.TiesAsGiven = kept_.TiesInArrivalOrder;
        storage_->RowsStored(columns_, std::move(rows), sort_->Runs());
    });
}

// The rows kept, as kept_ says, go to the storage in key order. Two stored
// rows are of equal keys where the sort found them so: never where only the
// first of equal keys is stored, nor for the first row stored.
TQLMRowsInKeyOrder TQLMSortedRowIntake::StoreSorted() {
    TQLMRowsInKeyOrder rows;
    const size_t texts = textColumns_.size();
    const bool tiesStored = !kept_.FirstOfEqualKeys;
    const auto skip = static_cast<uint64_t>(std::max<int64_t>(kept_.SkipRows, 0));
    const uint64_t most =
        kept_.StoredRows >= 0 ? static_cast<uint64_t>(kept_.StoredRows) : UINT64_MAX;
    // The index's keys are kept for its build where they take less than the
    // sort's budget; otherwise the build reads them from the rows.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(sort_->Rows(), most));
    const bool keepKeys = count * keySize_ <= sort_->BudgetBytes();
    // Room for every key at once (no row hands out more); what the rows
    // leave is cut off afterwards.
    if (keepKeys)
        rows.Keys.resize(count * keySize_);
    rows.Arrival.reserve(count);
    rows.EqualToBefore.reserve(count);
    std::vector<uint8_t> record(recordSize_);
    uint8_t* keys = rows.Keys.data();
    const bool firstOfEqual = kept_.FirstOfEqualKeys;
    uint64_t passOver = skip;
    sort_->Merge([&](const TQLMSortedRow& sorted) {
        if (firstOfEqual && sorted.EqualToBefore)
            return;
        if (passOver > 0) {
            --passOver;
            return;
        }
        const size_t place = rows.Arrival.size();
        if (place >= most)
            return;
        uint8_t* key = keepKeys ? keys + place * keySize_ : nullptr;
        rows.EqualToBefore.push_back(tiesStored && place > 0 && sorted.EqualToBefore);
        rows.Arrival.push_back(sorted.Row);
        const uint8_t* flags = sorted.Record;
        const uint8_t* stored = flags + texts;
        // A row without values carried is stored as the sort holds it, and
        // its key is the sort's.
        if (!carries_) {
            if (keepKeys)
                std::memcpy(key, sorted.Key, keySize_);
            storage_->AppendRow(stored);
            return;
        }
        std::memcpy(record.data(), stored, recordSize_);
        for (const TQLMBTreeKeyColumn* column : textColumns_)
            if (flags[column->TextNo] != 0)
                storage_->StoreValue(
                    record.data(), column->FieldNo,
                    TQLMBTreeKeyRef::CarriedText(sorted.Key + keySize_, column->TextNo));
        const uint8_t* end = sorted.Record + sorted.RecordSize;
        for (const uint8_t* at = stored + recordSize_; at < end;) {
            const auto fieldNo = static_cast<int32_t>(ReadU32(at));
            const uint32_t size = ReadU32(at + sizeof(uint32_t));
            at += 2 * sizeof(uint32_t);
            storage_->StoreValue(record.data(), fieldNo,
                                 {reinterpret_cast<const char*>(at), static_cast<size_t>(size)});
            at += size;
        }
        // The key of the row as stored: its values' places are known now.
        if (keepKeys)
            keyRef_.KeyFromRecord(record.data(), key);
        storage_->AppendRow(record.data());
    });
    if (keepKeys)
        rows.Keys.resize(rows.Arrival.size() * keySize_);
    NumberStoredRows(rows);
    return rows;
}

// The rows lie as they came: the index leads to them through their keys,
// which hold their values' places already. Every row is kept (in place
// there is no window and no first of equal keys): each place is filled.
TQLMRowsInKeyOrder TQLMSortedRowIntake::StoreInPlace() {
    TQLMRowsInKeyOrder rows;
    rows.StoredAsCame = true;
    if (keys_) {
        keys_->SortInto(rows);
        return rows;
    }
    const size_t count = sort_->Rows();
    rows.Keys.resize(count * keySize_);
    rows.Arrival.resize(count);
    rows.EqualToBefore.resize(count);
    size_t place = 0;
    sort_->Merge([&](const TQLMSortedRow& sorted) {
        rows.Arrival[place] = sorted.Row;
        rows.EqualToBefore[place] = sorted.EqualToBefore;
        std::memcpy(rows.Keys.data() + place * keySize_, sorted.Key, keySize_);
        ++place;
    });
    return rows;
}

// The rows stored are numbered among themselves, in the order they came.
void TQLMSortedRowIntake::NumberStoredRows(TQLMRowsInKeyOrder& rows) const {
    if (rows.Arrival.size() == sort_->Rows())
        return;
    std::vector<uint32_t> byArrival(rows.Arrival.size());
    std::iota(byArrival.begin(), byArrival.end(), 0u);
    std::sort(byArrival.begin(), byArrival.end(),
              [&](uint32_t a, uint32_t b) { return rows.Arrival[a] < rows.Arrival[b]; });
    for (size_t i = 0; i < byArrival.size(); ++i)
        rows.Arrival[byArrival[i]] = static_cast<uint32_t>(i);
}
