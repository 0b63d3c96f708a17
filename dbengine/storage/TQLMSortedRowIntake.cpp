#include "dbengine/storage/TQLMSortedRowIntake.h"

#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/storage/TQLMKeyTexts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numeric>
#include <utility>

// A row in the sort: its key with the texts of the key's text columns
// behind it (TQLMBTreeKeyRef::CompareCarrying); its record: a byte per
// text column (1 where its text was carried, to be stored from the key),
// the row's bytes, and each other value carried (field number, size,
// bytes).
namespace {

constexpr size_t kRowsBetweenInterruptChecks = 1024;

void AppendU32(std::string& to, uint32_t value) {
    to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

uint32_t LoadU32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

TQLMSortedRowIntake::TQLMSortedRowIntake(const TQLMIndexDef& index,
                                         const TQLMBaseFieldManager& fields, TQLMKeyTexts* texts,
                                         size_t recordSize, const TQLMSortRequest& request,
                                         size_t budget)
    : keyRef_([&] {
          TQLMBTreeKeyRef keyRef;
          keyRef.Build(index, &fields, texts);
          return keyRef;
      }()),
      order_(keyRef_, QLMShortcuts::On(QLMShortcuts::TShortcut::SortPrefixes)),
      sort_(order_, {budget, request.KeepRows}), recordSize_(recordSize),
      keepRows_(request.KeepRows >= 0 ? static_cast<size_t>(request.KeepRows) : SIZE_MAX),
      keySize_(static_cast<size_t>(keyRef_.KeySize)) {
    for (int32_t i = 0; i < index.GetColumnCount(); ++i)
        columns_.push_back(index.GetColumn(i));
}

// The buffers of the values carried stay from row to row.
void TQLMSortedRowIntake::Carry(void* record, int32_t fieldNo, std::string_view bytes) {
    if (carriedCount_ == carried_.size())
        carried_.emplace_back();
    auto& [field, value] = carried_[carriedCount_++];
    field = fieldNo;
    value.assign(bytes);
    SetNullBit(record, fieldNo, false);
}

void TQLMSortedRowIntake::Add(const void* record) {
    if (sort_.Rows() % kRowsBetweenInterruptChecks == 0)
        TQLMInterrupt::Check();
    const auto carriedOf = [&](int32_t fieldNo) -> const std::string* {
        for (size_t i = 0; i < carriedCount_; ++i)
            if (carried_[i].first == fieldNo)
                return &carried_[i].second;
        return nullptr;
    };
    key_.resize(keySize_);
    auto* key = reinterpret_cast<uint8_t*>(key_.data());
    keyRef_.KeyFromRecord(record, key);
    std::string flags;
    for (const TQLMBTreeKeyColumn& column : keyRef_.Columns) {
        if (!column.ByText)
            continue;
        const std::string* text = key[column.KeyOffset] != 0 ? nullptr : carriedOf(column.FieldNo);
        flags.push_back(text != nullptr ? 1 : 0);
        if (text != nullptr) {
            AppendU32(key_, static_cast<uint32_t>(text->size()));
            key_.append(*text);
        } else {
            keyRef_.AppendCarriedText(key, column, key_);
        }
        key = reinterpret_cast<uint8_t*>(key_.data());
    }
    const auto keyBytes = reinterpret_cast<const uint8_t*>(key_.data());
    const auto keySize = static_cast<uint32_t>(key_.size());
    const size_t carried = std::exchange(carriedCount_, 0);
    if (!sort_.Wants(keyBytes, keySize)) {
        sort_.Skip();
        return;
    }
    others_.clear();
    for (size_t i = 0; i < carried; ++i) {
        const auto& [fieldNo, bytes] = carried_[i];
        bool inKey = false;
        for (const TQLMBTreeKeyColumn& column : keyRef_.Columns)
            inKey = inKey || (column.ByText && column.FieldNo == fieldNo &&
                              flags[static_cast<size_t>(column.TextNo)] != 0);
        if (inKey)
            continue;
        AppendU32(others_, static_cast<uint32_t>(fieldNo));
        AppendU32(others_, static_cast<uint32_t>(bytes.size()));
        others_.append(bytes);
    }
    const TQLMRowSort::TRecordPart parts[] = {
        {flags.data(), static_cast<uint32_t>(flags.size())},
        {record, static_cast<uint32_t>(recordSize_)},
        {others_.data(), static_cast<uint32_t>(others_.size())}};
    sort_.Add(keyBytes, keySize, parts, std::size(parts));
}

TQLMRowsInKeyOrder TQLMSortedRowIntake::Store(TStorage& storage) {
    TQLMRowsInKeyOrder rows;
    std::vector<uint8_t> record(recordSize_);
    size_t texts = 0;
    for (const TQLMBTreeKeyColumn& column : keyRef_.Columns)
        texts += column.ByText ? 1 : 0;
    // The index's keys are kept for its build where they take less than the
    // sort's budget; otherwise the build reads them from the rows.
    const size_t count = std::min<size_t>(sort_.Rows(), keepRows_);
    const bool keepKeys = count * keySize_ <= sort_.BudgetBytes();
    if (keepKeys)
        rows.Keys.reserve(count * keySize_);
    rows.Arrival.reserve(count);
    rows.EqualToBefore.reserve(count);
    sort_.Merge([&](const TQLMSortedRow& sorted) {
        rows.Arrival.push_back(sorted.Row);
        rows.EqualToBefore.push_back(sorted.EqualToBefore);
        const uint8_t* flags = sorted.Record;
        const uint8_t* stored = flags + texts;
        const uint8_t* end = sorted.Record + sorted.RecordSize;
        const bool carried = stored + recordSize_ < end ||
                             std::any_of(flags, stored, [](uint8_t flag) { return flag != 0; });
        // A row without values carried is stored as the sort holds it, and
        // its key is the sort's.
        if (!carried) {
            if (keepKeys)
                rows.Keys.insert(rows.Keys.end(), sorted.Key, sorted.Key + keySize_);
            storage.AppendRow(stored);
            return;
        }
        std::memcpy(record.data(), stored, recordSize_);
        for (const TQLMBTreeKeyColumn& column : keyRef_.Columns)
            if (column.ByText && flags[column.TextNo] != 0)
                storage.StoreValue(
                    record.data(), column.FieldNo,
                    TQLMBTreeKeyRef::CarriedText(sorted.Key + keySize_, column.TextNo));
        for (const uint8_t* at = stored + recordSize_; at < end;) {
            const auto fieldNo = static_cast<int32_t>(LoadU32(at));
            const uint32_t size = LoadU32(at + sizeof(uint32_t));
            at += 2 * sizeof(uint32_t);
            storage.StoreValue(record.data(), fieldNo,
                               {reinterpret_cast<const char*>(at), static_cast<size_t>(size)});
            at += size;
        }
        // The key of the row as stored: its values' places are known now.
        if (keepKeys) {
            rows.Keys.resize(rows.Keys.size() + keySize_);
            keyRef_.KeyFromRecord(record.data(), rows.Keys.data() + rows.Keys.size() - keySize_);
        }
        storage.AppendRow(record.data());
    });
    // The rows stored are numbered among themselves, in the order they came.
    if (rows.Arrival.size() < sort_.Rows()) {
        std::vector<uint32_t> byArrival(rows.Arrival.size());
        std::iota(byArrival.begin(), byArrival.end(), 0u);
        std::sort(byArrival.begin(), byArrival.end(),
                  [&](uint32_t a, uint32_t b) { return rows.Arrival[a] < rows.Arrival[b]; });
        for (size_t i = 0; i < byArrival.size(); ++i)
            rows.Arrival[byArrival[i]] = static_cast<uint32_t>(i);
    }
    return rows;
}
