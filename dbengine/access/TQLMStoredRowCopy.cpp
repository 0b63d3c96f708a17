/*
 * Copies rows of a TQLMDataSet source straight from its stored row bytes into the destination's
 * native record, column by column, instead of going through fields. Plan returns null unless the
 * shortcut is on and every mapped column matches the destination's column in base type and full
 * size, with extra checks per kind. For each row, Take checks integer ranges and text columns and
 * reads blob values; false means the row must go the field way. Write may follow only a successful
 * Take, because it copies from the row Take kept in row_.
 */
#include "dbengine/access/TQLMStoredRowCopy.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDef.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "platform/data/TField.h"

#include <cstring>
#include <exception>
#include <limits>

namespace {

using QLMShortcuts::TShortcut;

// The values an integer field of the framework's type takes, as its range
// check lets them in.
bool FieldTakes(TFieldType type, int64_t& low, int64_t& high) {
    // These bounds are what the destination field accepts, compared later against what the source
    // type can hold.
    switch (type) {
    case ftSmallint:
        low = -32768;
        high = 32767;
        return true;
    case ftWord:
        low = 0;
        high = 65535;
        return true;
    case ftInteger:
    case ftAutoInc:
        low = std::numeric_limits<int32_t>::min();
        high = std::numeric_limits<int32_t>::max();
        return true;
    case ftLargeint:
        low = std::numeric_limits<int64_t>::min();
        high = std::numeric_limits<int64_t>::max();
        return true;
    default:
        return false;
    }
}

// The values an integer base type holds.
void TypeHolds(int type, int64_t& low, int64_t& high) {
    // A signed 2-byte type gives bits 16, so -32768 to 32767; an unsigned 1-byte type gives 0 to
    // 255.
    const int32_t bits = IntegerTypeWidth(type) * 8;
    const bool isSigned = type >= bftSignedInt8 && type <= bftSignedInt64;
    // Handled apart because shifting by 64 is undefined; unsigned 64-bit types get the signed
    // range too.
    if (bits >= 64) {
        low = std::numeric_limits<int64_t>::min();
        high = std::numeric_limits<int64_t>::max();
    } else if (isSigned) {
        low = -(int64_t{1} << (bits - 1));
        high = (int64_t{1} << (bits - 1)) - 1;
    } else {
        low = 0;
        high = (int64_t{1} << bits) - 1;
    }
}

// Whether a field of the framework's type takes a value of the copy's kind
// as it is: the field way normalizes each kind by its field's type.
bool FieldTakesCopy(TQLMStoredCopy copy, int baseType, TFieldType field) {
    switch (copy) {
    case TQLMStoredCopy::Bytes:
        // Integer bytes go to any field, with ranges checked in AddColumn; float bytes go only to
        // ftFloat.
        return baseType == bftFloat ? field == ftFloat : IsIntegerBaseType(baseType);
    case TQLMStoredCopy::Text:
        return field == ftString;
    case TQLMStoredCopy::Logical:
        return field == ftBoolean;
    case TQLMStoredCopy::Date:
        return field == ftDate;
    case TQLMStoredCopy::Time:
        return field == ftTime;
    case TQLMStoredCopy::DateTime:
        return field == ftDateTime;
    default:
        return false;
    }
}

// The column of visible field `field` of the cursor's rows; null when the
// cursor's lists do not hold it within the row.
const TQLMFieldDef* ColumnOf(const TQLMCursor& cursor, int field, int32_t& tableNo) {
    if (!cursor.VisibleFieldDefs || !cursor.FieldDefs || field < 0 ||
        field >= cursor.VisibleFieldDefs->GetCount())
        return nullptr;
    tableNo = cursor.VisibleFieldDefs->GetFieldDef(field)->TableFieldNumber;
    if (tableNo < 0 || tableNo >= cursor.FieldDefs->GetCount())
        return nullptr;
    const TQLMFieldDef* def = cursor.FieldDefs->GetFieldDef(tableNo);
    // The column must have a size and lie wholly within the record.
    if (def->FullSize <= 0 || def->BufferOffset + def->FullSize > cursor.RecordSize)
        return nullptr;
    return def;
}

bool IsWholeBlob(int type) {
    return type == bftBlob || type == bftMemo;
}

bool IsNullIn(const uint8_t* row, int32_t nullByte, uint8_t mask) {
    // A set bit marks the column null.
    return (row[nullByte] & mask) != 0;
}

} // namespace

TQLMStoredRowCopy::TQLMStoredRowCopy(TQLMDataSet& source, size_t fields)
    : source_(source), blobs_(fields) {}

// The rows are read below the source as a walk reads them: not where its
// moves are watched or its rows filtered by the dataset.
bool TQLMStoredRowCopy::Applies(const TQLMDataSet& source, const TQLMDataSet& destination) {
    const TQLMCursor* from = source.Handle();
    // All conditions must hold: a cursor, no scroll handlers, no filter, every cursor field
    // visible as a dataset field, and a destination that appends in place.
    return from != nullptr && !source.BeforeScroll && !source.AfterScroll && !source.Filtered() &&
           source.FieldCount() == from->GetVisibleFieldCount() && destination.AppendsInPlace();
}

bool TQLMStoredRowCopy::StillHolds(const TQLMDataSet& destination) const {
    return Applies(source_, destination);
}

std::unique_ptr<TQLMStoredRowCopy> TQLMStoredRowCopy::Plan(TDataSet& source,
                                                           TQLMDataSet& destination,
                                                           const std::vector<int>& targets) {
    // A null plan means no shortcut copy.
    if (!QLMShortcuts::On(TShortcut::InsertedRows))
        return nullptr;
    auto* rows = dynamic_cast<TQLMDataSet*>(&source);
    if (rows == nullptr || !Applies(*rows, destination))
        return nullptr;
    std::unique_ptr<TQLMStoredRowCopy> plan(
        new TQLMStoredRowCopy(*rows, static_cast<size_t>(destination.FieldCount())));
    plan->newRowFields_ = destination.NewRowFields();
    // Source fields without a target, or whose target is out of range, are skipped; any column
    // that cannot be copied abandons the whole plan.
    const int count = std::min(rows->FieldCount(), static_cast<int>(targets.size()));
    for (int i = 0; i < count; ++i) {
        const int target = targets[static_cast<size_t>(i)];
        if (target >= 0 && target < destination.FieldCount() &&
            !plan->AddColumn(destination, i, target))
            return nullptr;
    }
    return plan;
}

bool TQLMStoredRowCopy::AddColumn(const TQLMDataSet& destination, int sourceField, int target) {
    int32_t fromNo = -1;
    int32_t toNo = -1;
    const TQLMFieldDef* from = ColumnOf(*source_.Handle(), sourceField, fromNo);
    const TQLMFieldDef* to = ColumnOf(*destination.Handle(), target, toNo);
    if (from == nullptr || to == nullptr || from->DataType != to->DataType ||
        from->FullSize != to->FullSize)
        return false;
    const TField& field = destination.Fields(target);
    const auto fromNullByte = fromNo / 8;
    // Table field number 10 gives null byte 1 and mask 0x04.
    const auto fromNullMask = static_cast<uint8_t>(1u << (fromNo % 8));
    // Blob bytes are not copied in the row; Take reads each value and keeps it per destination
    // field.
    if (IsWholeBlob(from->DataType)) {
        if (!field.IsBlob())
            return false;
        blobColumns_.push_back({fromNo, fromNullByte, fromNullMask, static_cast<size_t>(target)});
        return true;
    }
    const TQLMStoredCopy copy = StoredCopyOf(from->DataType);
    // A text column needs a field of size 0 or at least FullSize - 1; FullSize 21 requires a Size
    // of 0 or at least 20. Kinds other than Bytes and Text also need the ConvertedBytes shortcut.
    if (copy == TQLMStoredCopy::None || !FieldTakesCopy(copy, from->DataType, field.DataType()) ||
        (copy == TQLMStoredCopy::Text && field.Size() > 0 && field.Size() < from->FullSize - 1) ||
        (copy != TQLMStoredCopy::Bytes && copy != TQLMStoredCopy::Text &&
         !QLMShortcuts::On(TShortcut::ConvertedBytes)))
        return false;
    if (IsIntegerBaseType(from->DataType)) {
        int64_t low = 0;
        int64_t high = 0;
        int64_t holdsLow = 0;
        int64_t holdsHigh = 0;
        if (!FieldTakes(field.DataType(), low, high))
            return false;
        TypeHolds(from->DataType, holdsLow, holdsHigh);
        // A check is added only when the source type holds values the field refuses. A signed
        // 4-byte type into ftSmallint is checked against -32768 to 32767; a signed 2-byte type
        // into ftInteger needs no check.
        if (holdsLow < low || holdsHigh > high)
            ranges_.push_back(
                {from->BufferOffset, fromNullByte, fromNullMask, from->DataType, low, high});
    }
    // The index is taken before the push, so it points at the column added next.
    if (copy == TQLMStoredCopy::Text)
        texts_.push_back(columns_.size());
    columns_.push_back(TQLMColumnCopy::Between(fromNo, from->BufferOffset, toNo, to->BufferOffset,
                                               to->FullSize, copy));
    return true;
}

bool TQLMStoredRowCopy::Take(const uint8_t* row) {
    // Cleared first, so a refused row leaves Write nothing to copy.
    row_ = nullptr;
    for (const TRangeCheck& range : ranges_) {
        if (IsNullIn(row, range.fromNullByte, range.fromNullMask))
            continue;
        const int64_t value = LoadStoredInteger(range.type, row + range.from);
        if (value < range.low || value > range.high)
            return false;
    }
    for (const size_t text : texts_) {
        const TQLMColumnCopy& column = columns_[text];
        // A non-null text column whose first byte is zero refuses the row.
        if (!column.NullIn(row) && row[column.From] == 0)
            return false;
    }
    // Every blob field is emptied first, so a null column leaves its field empty rather than
    // holding the previous row's value.
    for (const TBlobColumn& column : blobColumns_)
        blobs_[column.field].clear();
    // A later column of the same field takes its place unless it is null.
    std::string bytes;
    for (const TBlobColumn& column : blobColumns_) {
        if (IsNullIn(row, column.fromNullByte, column.fromNullMask))
            continue;
        bytes.clear();
        try {
            // A read that fails or throws refuses the whole row.
            if (!source_.ReadRowBlob(column.tableNo, row, bytes))
                return false;
        } catch (const std::exception&) {
            return false; // the field way logs the value it could not read
        }
        blobs_[column.field].swap(bytes);
    }
    // Set only once every check and read has passed.
    row_ = row;
    return true;
}

void TQLMStoredRowCopy::Write(std::string& native) const {
    // Copies each column into the bytes of `native` in place, reading from the row kept by the
    // last successful Take.
    auto* record = reinterpret_cast<uint8_t*>(native.data());
    for (const TQLMColumnCopy& column : columns_)
        column.Apply(row_, record);
}
