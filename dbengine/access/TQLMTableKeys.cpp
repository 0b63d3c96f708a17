// TQLMTable: key search and key ranges on the current index, served by the
// cursor's key seek and range over engine key buffers.

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMScanSearchCondition.h"
#include "dbengine/base/TQLMVariant.h"
#include "platform/data/EDatabaseError.h"

namespace {

// Engine key buffers of the dataset base used here.
constexpr int kSearchKey = 0;
// The same buffer indices serve the master-detail range in TQLMTableMaster.cpp.
constexpr int kRangeStart = 3; // the range in force
constexpr int kRangeEnd = 4;

// Each caller passes its own native error, so a missing handle reports which operation hit it.
TQLMCursor& CursorOf(TQLMTable& table, int32_t nativeError) {
    if (table.Handle() == nullptr)
        throw EQLMException(nativeError, "Nil pointer occured");
    return *table.Handle();
}

} // namespace

// The key field count is reset to 0 each time key state is entered, so an earlier count never
// carries over. With 0, InternalGotoKey uses every field of the index.
void TQLMTable::SetKey() {
    TQLMDataSet::SetKey();
    TQLMDataSet::SetKeyFieldCount(0);
}

void TQLMTable::SetRangeStart() {
    TQLMDataSet::SetRangeStart();
    TQLMDataSet::SetKeyFieldCount(0);
}

void TQLMTable::SetRangeEnd() {
    TQLMDataSet::SetRangeEnd();
    TQLMDataSet::SetKeyFieldCount(0);
}

// Allowed only in dsSetKey state, that is, after SetKey, SetRangeStart or SetRangeEnd.
void TQLMTable::SetKeyFieldCount(int count) {
    if (State() != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    TQLMDataSet::SetKeyFieldCount(count);
}

// Maps the index position to a field number, then looks for the dataset field with that FieldNo.
// When none exists, the error names the field def at fieldNo - 1, since field numbers count from
// 1.
TField& TQLMTable::GetIndexField(int position) const {
    if (position < 0 || position >= static_cast<int>(IndexFieldNumbers().size()))
        DatabaseError("Field index out of range", this);
    const int fieldNo = IndexFieldNumbers()[position];
    for (int i = 0; i < FieldCount(); ++i)
        if (Fields(i).FieldNo() == fieldNo)
            return Fields(i);
    const TQLMCursor& cursor = *Handle();
    DatabaseError("Cannot access index field '" + cursor.FieldDefs->GetFieldDef(fieldNo - 1)->Name +
                      "'",
                  this);
}

// Writes at most IndexFieldCount values: a key of 3 values on a 2-field index sets only the first
// 2. After DataSize bytes it stamps the extras: marked modified, not exclusive, with the given key
// field count.
void TQLMTable::FillKeyBuffer(void* buffer, const std::vector<TVariant>& key,
                              int32_t keyFieldCount) {
    TQLMCursor& cursor = CursorOf(*this, 10285);
    InitKeyBuffer(buffer);
    for (size_t i = 0; i < key.size() && i < static_cast<size_t>(IndexFieldCount()); ++i) {
        const int fieldIndex = IndexFields(static_cast<int>(i)).Index();
        TQLMVariant value;
        ToEngineValue(key[i], fieldIndex, value);
        cursor.SetFieldValue(value, fieldIndex, false, buffer);
    }
    auto* extras =
        reinterpret_cast<TQLMKeyExtras*>(static_cast<uint8_t*>(buffer) + cursor.DataSize);
    extras->Modified = 1;
    extras->Exclusive = 0;
    extras->KeyFieldCount = keyFieldCount;
}

bool TQLMTable::InternalGotoKey(const std::vector<TVariant>& key, bool nearest) {
    TQLMCursor& cursor = CursorOf(*this, 10286);
    // The core hands over the fields assigned; without a key field count
    // every field of the index takes part (the others as nulls).
    const auto count = static_cast<int32_t>(KeyFieldCount() > 0 ? key.size() : 0);
    void* buffer = KeyBuffer(kSearchKey);
    FillKeyBuffer(buffer, key, count);
    cursor.SeekKeyBuffer = buffer;
    cursor.SeekKeyFieldCount = count;
    // A nearest search seeks the first key greater or equal; otherwise it seeks an equal key only.
    const bool found = SeekCursorKey(nearest ? TQLMScanSearchCondition::sckGreaterOrEqual
                                             : TQLMScanSearchCondition::sckEqual);
    // When nothing is found the cursor is left at the end, and the result is still false.
    if (nearest && !found)
        cursor.SetToEnd();
    return found;
}

void TQLMTable::InternalSetRange(const std::vector<TVariant>* low,
                                 const std::vector<TVariant>* high) {
    TQLMCursor& cursor = CursorOf(*this, 10292);
    void* start = nullptr;
    void* end = nullptr;
    int32_t startCount = 0;
    int32_t endCount = 0;
    // A null bound leaves its buffer null and its count 0, so that side of the range stays open.
    if (low != nullptr) {
        start = KeyBuffer(kRangeStart);
        startCount = static_cast<int32_t>(low->size());
        FillKeyBuffer(start, *low, startCount);
    }
    if (high != nullptr) {
        end = KeyBuffer(kRangeEnd);
        endCount = static_cast<int32_t>(high->size());
        FillKeyBuffer(end, *high, endCount);
    }
    cursor.SetRange(start, end, startCount, endCount, false, false);
}

void TQLMTable::InternalCancelRange() {
    // Called only for its check: without a handle it raises 10293 before the range is reset.
    CursorOf(*this, 10293);
    ResetCurrentRange();
}
