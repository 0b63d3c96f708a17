#include "dbengine/sql/TQLMIndexRangeReader.h"

#include "dbengine/access/QLMBookmarks.h"
#include "dbengine/access/TQLMCursorRowStep.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMRecordIDArray.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "platform/rtl/Exception.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// What the walk needs of the index is copied: a move of the table may copy
// the cursor's index list anew, which would leave a pointer into it behind.
struct TRange {
    std::string indexName;
    std::string firstColumn;
    bool singleColumnUnique = false;
    int32_t fieldNo = -1;
    const TQLMVariant* lower = nullptr;
    const TQLMVariant* upper = nullptr;
    bool lowerStrict = false;
    bool upperStrict = false;
};

bool Greater(const TQLMVariant& a, const TQLMVariant& b) {
    return a.Compare(b, false, false, false) == crGreater;
}

bool Equal(const TQLMVariant& a, const TQLMVariant& b) {
    return a.Compare(b, false, false, false) == crEqual;
}

// Of bounds with one value the strict one is the tighter.
void Tighten(const TQLMVariant*& tightest, bool& tightestStrict, const TQLMVariant& value,
             bool strict, bool lower) {
    if (tightest == nullptr || (lower ? Greater(value, *tightest) : Greater(*tightest, value))) {
        tightest = &value;
        tightestStrict = strict;
    } else if (strict && Equal(value, *tightest)) {
        tightestStrict = true;
    }
}

// The tightest bounds of the index's first column, when it has any.
bool RangeOf(const TQLMCursor& cursor, const TQLMIndexDef& index,
             const std::vector<TQLMKeyBound>& bounds, TRange& range) {
    if (index.GetColumnCount() == 0 || index.GetColumn(0).Descending || !cursor.FieldDefs)
        return false;
    const std::string& column = index.GetColumn(0).FieldName;
    const int32_t fieldNo = cursor.FieldDefs->IndexOfName(column);
    if (fieldNo < 0)
        return false;
    const int type = cursor.FieldDefs->GetFieldDef(fieldNo)->DataType;
    if (!IsNumericBaseFieldType(type) && !IsDateTimeBaseFieldType(type))
        return false;
    range = {index.Name, column, index.GetColumnCount() == 1 && (index.Unique || index.Primary),
             fieldNo};
    for (const TQLMKeyBound& bound : bounds) {
        if (!SameColumnName(bound.Column, column))
            continue;
        const TQLMVariant& value = *bound.Value;
        if (bound.Op == eoEqual || bound.Op == eoGreater || bound.Op == eoGreaterOrEqual)
            Tighten(range.lower, range.lowerStrict, value, bound.Op == eoGreater, true);
        if (bound.Op == eoEqual || bound.Op == eoLess || bound.Op == eoLessOrEqual)
            Tighten(range.upper, range.upperStrict, value, bound.Op == eoLess, false);
    }
    return range.lower != nullptr || range.upper != nullptr;
}

// Storage order, as the table search orders the records it collects.
void SortIntoStorageOrder(const TQLMLocalCursor& cursor,
                          std::vector<std::pair<TQLMRecordID, TBookmark>>& rows) {
    TQLMRecordIDArray order;
    cursor.SetStorageOrder(order);
    std::sort(rows.begin(), rows.end(), [&order](const auto& a, const auto& b) {
        return order.Compare(a.first, b.first) < 0;
    });
}

void GoToStart(TQLMTable& table, const TRange& range) {
    if (range.lower != nullptr) {
        table.SetKey();
        table.SetFieldValue(*range.lower, range.fieldNo, true);
        table.GotoNearest();
    } else {
        table.First();
    }
}

// An integer key column with integer bounds (or none): a row's key is
// read from its bytes and compared as a number, as the comparison of two
// integer values does.
struct TIntegerKey {
    bool usable = false;
    int type = 0;
    int32_t tableNo = -1;
    int32_t offset = 0;
    int32_t size = 0;
    int64_t lower = 0;
    int64_t upper = 0;
};

bool IntegerBound(const TQLMVariant* bound, int64_t& value) {
    return bound == nullptr ||
           (!bound->IsNull() &&
            ReadIntegerValue(bound->Data(), bound->DataType(), bound->DataSize(), value));
}

TIntegerKey IntegerKeyOf(const TQLMTable& table, const TRange& range) {
    TIntegerKey key;
    const TQLMCursor* cursor = table.Handle();
    if (cursor == nullptr || !cursor->FieldDefs || range.fieldNo < 0 ||
        range.fieldNo >= cursor->FieldDefs->GetCount())
        return key;
    const TQLMFieldDef& def = *cursor->FieldDefs->GetFieldDef(range.fieldNo);
    int64_t probe = 0;
    // Only a type whose value reads as an integer from a slot of its size.
    if (def.BufferOffset + def.FullSize > cursor->RecordSize ||
        !ReadIntegerValue(&probe, def.DataType, def.FullSize, probe) ||
        !IntegerBound(range.lower, key.lower) || !IntegerBound(range.upper, key.upper))
        return key;
    key = {true, def.DataType, range.fieldNo, def.BufferOffset, def.FullSize, key.lower, key.upper};
    return key;
}

// The key of a row as a number: 1 when read, 0 when null, -1 when the
// row's bytes are not at hand.
inline int ReadIntegerKey(const uint8_t* row, const TIntegerKey& integer, int64_t& key) {
    if (row == nullptr || !integer.usable)
        return -1;
    if (IsNullBitSet(row, integer.tableNo))
        return 0;
    return ReadIntegerValue(row + integer.offset, integer.type, integer.size, key) ? 1 : -1;
}

// The key of a row: read in place from its bytes where there are any (the
// table's browsed row stays until its next move), else from the row the
// table stands on.
void ReadKey(TQLMTable& table, const uint8_t* row, const TRange& range, TQLMVariant& key) {
    if (row != nullptr) {
        table.Handle()->ReadStoredValue(key, range.fieldNo, row, false);
        return;
    }
    table.GetFieldValue(key, range.fieldNo, true, true);
}

// Where a row stands against the range: past its end, on a key a strict
// lower bound leaves out, or inside. Nulls come first in the index and
// compare as less: never past the end, never left out. The key is read
// once for both bounds.
enum class TPlace { Inside, Below, Beyond };

// The same for a key that is not read as an integer from the row's bytes.
TPlace PlaceOfValue(TQLMTable& table, const uint8_t* row, const TRange& range, TQLMVariant& key) {
    ReadKey(table, row, range, key);
    if (range.upper != nullptr) {
        // One comparison tells both.
        const auto order = key.Compare(*range.upper, false, false, false);
        if (order == crGreater || (range.upperStrict && order == crEqual))
            return TPlace::Beyond;
    }
    const bool strictLower = range.lower != nullptr && range.lowerStrict;
    return strictLower && !key.IsNull() && !Greater(key, *range.lower) ? TPlace::Below
                                                                       : TPlace::Inside;
}

// Asked for every row of a walk: the integer key is placed in line.
inline TPlace PlaceOf(TQLMTable& table, const uint8_t* row, const TRange& range,
                      const TIntegerKey& integer, TQLMVariant& key) {
    const bool strictLower = range.lower != nullptr && range.lowerStrict;
    if (range.upper == nullptr && !strictLower)
        return TPlace::Inside;
    int64_t number = 0;
    const int read = ReadIntegerKey(row, integer, number);
    if (read < 0)
        return PlaceOfValue(table, row, range, key);
    if (read == 0)
        return TPlace::Inside;
    if (range.upper != nullptr &&
        (number > integer.upper || (range.upperStrict && number == integer.upper)))
        return TPlace::Beyond;
    return strictLower && number <= integer.lower ? TPlace::Below : TPlace::Inside;
}

// An equality on the one column of a unique index holds for one row at most.
bool AtMostOneRow(const TRange& range) {
    return range.lower != nullptr && range.upper != nullptr && !range.lowerStrict &&
           !range.upperStrict && Equal(*range.lower, *range.upper) && range.singleColumnUnique;
}

// With a lower bound the walk meets no null and only keys that every bound
// on the column accepts.
std::vector<TQLMExprNode*> DecidedComparisons(const TRange& range,
                                              const std::vector<TQLMKeyBound>& bounds) {
    std::vector<TQLMExprNode*> decided;
    if (range.lower == nullptr)
        return decided;
    for (const TQLMKeyBound& bound : bounds)
        if (bound.Conjunct != nullptr && SameColumnName(bound.Column, range.firstColumn))
            decided.push_back(bound.Conjunct);
    return decided;
}

// The table's own cursor walks the index: a second cursor would load the
// table's state from storage again, which costs more than a short range.
// A table read in storage order gets that order back afterwards.
class TIndexSwitch {
public:
    // A table read in an index is only walked in that one.
    TIndexSwitch(TQLMTable& table, const std::string& indexName, bool inStorageOrder)
        : table_(table), previous_(table.IndexName()) {
        if (!inStorageOrder)
            return;
        table_.SetIndexName(indexName);
        switched_ = true;
    }
    TIndexSwitch(const TIndexSwitch&) = delete;
    TIndexSwitch& operator=(const TIndexSwitch&) = delete;
    ~TIndexSwitch() {
        if (!switched_)
            return;
        try {
            table_.SetIndexName(previous_);
        } catch (...) {
            // The copy that follows reads by bookmark, in any order.
        }
    }

private:
    TQLMTable& table_;
    std::string previous_;
    bool switched_ = false;
};

// The bookmarks of the range's rows, in index order or storage order;
// nullopt beyond a quarter of the table.
std::optional<std::vector<TBookmark>> Walk(TQLMTable& probe, const TQLMLocalCursor& cursor,
                                           const TRange& range, bool inStorageOrder) {
    const TIndexSwitch walkInIndex(probe, range.indexName, inStorageOrder);
    GoToStart(probe, range);
    // Nulls come first in the index and compare as less: they stay candidates.
    const int64_t limit = probe.RecordCount() / 4;
    std::vector<std::pair<TQLMRecordID, TBookmark>> rows;
    TQLMVariant key;
    const TIntegerKey integer = IntegerKeyOf(probe, range);
    for (; !probe.Eof(); probe.Next()) {
        if (PlaceOf(probe, probe.BrowsedRowBytes(), range, integer, key) == TPlace::Beyond)
            break;
        if (static_cast<int64_t>(rows.size()) >= limit)
            return std::nullopt;
        TBookmark bookmark = probe.GetBookmark();
        rows.emplace_back(RecordIDOfBookmark(bookmark), std::move(bookmark));
    }
    if (inStorageOrder)
        SortIntoStorageOrder(cursor, rows);
    std::vector<TBookmark> bookmarks;
    bookmarks.reserve(rows.size());
    for (auto& row : rows)
        bookmarks.push_back(std::move(row.second));
    return bookmarks;
}

// The table's current index, when it has bounds that are numbers: a
// number compared with a number raises nothing while rows are visited.
bool ActiveIndexRange(TQLMTable& table, const std::vector<TQLMKeyBound>& bounds, TRange& range) {
    auto* cursor = dynamic_cast<TQLMLocalCursor*>(table.Handle());
    if (bounds.empty() || cursor == nullptr || cursor->TableData() == nullptr ||
        cursor->GetIndexDefs() == nullptr || table.Temporary() || !cursor->IsIndexActive())
        return false;
    const TQLMIndexDefs& indexes = *cursor->GetIndexDefs();
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
        const TQLMIndexDef& index = *indexes.GetIndexDef(i);
        if (index.ObjectID != cursor->IndexObjectID || !RangeOf(*cursor, index, bounds, range))
            continue;
        const int type = cursor->FieldDefs->GetFieldDef(range.fieldNo)->DataType;
        return IsNumericBaseFieldType(type) &&
               (range.lower == nullptr || range.lower->IsNumericType()) &&
               (range.upper == nullptr || range.upper->IsNumericType());
    }
    return false;
}

// From the row the table stands on, each row of the range in turn.
void VisitOnTable(TQLMTable& table, const TRange& range, const TIntegerKey& integer,
                  const std::function<void()>& visit, bool single) {
    TQLMVariant key;
    for (; !table.Eof(); table.Next()) {
        const TPlace place = PlaceOf(table, table.BrowsedRowBytes(), range, integer, key);
        if (place == TPlace::Beyond)
            break;
        if (place == TPlace::Below)
            continue;
        visit();
        if (single)
            break;
    }
}

// From the row the table stands on, each row of the range as the bytes
// the table's cursor reads, while the table stays on its row. False when
// a row is refused: the table then stands on that row, which is still to
// be visited.
bool WalkBelowTable(TQLMTable& table, const TRange& range, const TIntegerKey& integer,
                    const TQLMIndexRangeReader::TRowVisit& visitRow) {
    if (table.Eof())
        return true;
    // A table whose moves are watched, or whose rows it filters itself,
    // is moved to each row.
    const uint8_t* row = table.BrowsedRowBytes();
    if (row == nullptr || table.BeforeScroll || table.AfterScroll || table.Filtered())
        return false;
    TQLMCursorRowStep step(table);
    TQLMVariant key;
    bool moved = false;
    for (; row != nullptr; row = step.Next(), moved = true) {
        const TPlace place = PlaceOf(table, row, range, integer, key);
        if (place == TPlace::Beyond)
            return true;
        if (place == TPlace::Below)
            continue;
        if (!visitRow(row)) {
            if (moved)
                table.GotoBookmark(step.Bookmark());
            return false;
        }
    }
    return true;
}

} // namespace

bool TQLMIndexRangeReader::VisitInTableOrder(TQLMTable& table,
                                             const std::vector<TQLMKeyBound>& bounds,
                                             const std::function<void()>& visit,
                                             const TDecided& decided, const TRowVisit& visitRow) {
    TRange range;
    if (!ActiveIndexRange(table, bounds, range))
        return false;
    try {
        GoToStart(table, range);
    } catch (const Exception&) {
        table.Cancel(); // out of key entry, when the bound was refused there
        return false;
    }
    if (decided)
        decided(DecidedComparisons(range, bounds));
    const TIntegerKey integer = IntegerKeyOf(table, range);
    if (AtMostOneRow(range)) {
        VisitOnTable(table, range, integer, visit, true);
        return true;
    }
    if (!visitRow || !WalkBelowTable(table, range, integer, visitRow))
        VisitOnTable(table, range, integer, visit, false);
    return true;
}

void TQLMIndexRangeReader::VisitAll(TQLMTable& table, const std::function<void()>& visit,
                                    const TRowVisit& visitRow) {
    table.First();
    if (QLMShortcuts::On(QLMShortcuts::TShortcut::WalkedCopies) &&
        WalkBelowTable(table, TRange{}, TIntegerKey{}, visitRow))
        return;
    for (; !table.Eof(); table.Next())
        visit();
}

std::optional<std::vector<TBookmark>>
TQLMIndexRangeReader::Read(TQLMTable& table, const std::vector<TQLMKeyBound>& bounds) {
    auto* cursor = dynamic_cast<TQLMLocalCursor*>(table.Handle());
    if (bounds.empty() || cursor == nullptr || cursor->TableData() == nullptr ||
        cursor->GetIndexDefs() == nullptr || table.Temporary())
        return std::nullopt;
    const TQLMIndexDefs& indexes = *cursor->GetIndexDefs();
    // A table read through an index is walked in that index only; one read
    // in storage order through any index, and its rows sorted back.
    const bool inStorageOrder = !cursor->IsIndexActive();
    TRange range;
    bool found = false;
    for (int32_t i = 0; i < indexes.GetCount() && !found; ++i) {
        const TQLMIndexDef& index = *indexes.GetIndexDef(i);
        if (inStorageOrder || index.ObjectID == cursor->IndexObjectID)
            found = RangeOf(*cursor, index, bounds, range);
    }
    if (!found)
        return std::nullopt;

    // The range only saves reading: when the index cannot be walked the
    // table is read whole, which meets the same rows.
    try {
        return Walk(table, *cursor, range, inStorageOrder);
    } catch (const Exception&) {
        table.Cancel(); // out of key entry, when the bound was refused there
        return std::nullopt;
    }
}
