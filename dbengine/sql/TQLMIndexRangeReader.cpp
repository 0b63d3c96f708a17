#include "dbengine/sql/TQLMIndexRangeReader.h"

#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMRecordIDArray.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/storage/TQLMTableData.h"
#include "platform/rtl/Exception.h"

#include <algorithm>
#include <cstring>

namespace {

struct TRange {
    const TQLMIndexDef* index = nullptr;
    int32_t fieldNo = -1;
    const TQLMVariant* lower = nullptr;
    const TQLMVariant* upper = nullptr;
};

bool Greater(const TQLMVariant& a, const TQLMVariant& b) {
    return a.Compare(b, false, false, false) == crGreater;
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
    range = {&index, fieldNo, nullptr, nullptr};
    for (const TQLMKeyBound& bound : bounds) {
        if (!SameColumnName(bound.Column, column))
            continue;
        const TQLMVariant& value = *bound.Value;
        if (bound.Op == eoEqual || bound.Op == eoGreater || bound.Op == eoGreaterOrEqual)
            if (range.lower == nullptr || Greater(value, *range.lower))
                range.lower = &value;
        if (bound.Op == eoEqual || bound.Op == eoLess || bound.Op == eoLessOrEqual)
            if (range.upper == nullptr || Greater(*range.upper, value))
                range.upper = &value;
    }
    return range.lower != nullptr || range.upper != nullptr;
}

TQLMRecordID RecordIDOf(const TBookmark& bookmark) {
    TQLMRecordID id;
    std::memcpy(&id, bookmark.data(), std::min(sizeof id, bookmark.size()));
    return id;
}

// Storage order, as the table search orders the records it collects.
void SortIntoStorageOrder(const TQLMTableData& table,
                          std::vector<std::pair<TQLMRecordID, TBookmark>>& rows) {
    TQLMRecordIDArray order;
    order.ComparePageNoOnly = table.IsMemoryTable();
    order.CompareWholeID = table.IsTemporaryTable();
    std::sort(rows.begin(), rows.end(), [&order](const auto& a, const auto& b) {
        return order.Compare(a.first, b.first) < 0;
    });
}

// The bookmarks of the range's rows, in index order or storage order;
// nullopt beyond a quarter of the table.
std::optional<std::vector<TBookmark>> Walk(TQLMTable& table, const TQLMLocalCursor& cursor,
                                           const TRange& range, bool inStorageOrder) {
    TQLMTable probe(nullptr);
    probe.SetSessionName(table.SessionName());
    probe.SetDatabaseName(table.DatabaseName());
    probe.SetTableName(table.TableName());
    probe.SetInMemory(table.InMemory());
    probe.SetIndexName(range.index->Name);
    probe.Open();
    if (range.lower != nullptr) {
        probe.SetKey();
        probe.SetFieldValue(*range.lower, range.fieldNo, true);
        probe.GotoNearest();
    } else {
        probe.First();
    }
    // Nulls come first in the index and compare as less: they stay candidates.
    const int64_t limit = table.RecordCount() / 4;
    std::vector<std::pair<TQLMRecordID, TBookmark>> rows;
    TQLMVariant key;
    for (; !probe.Eof(); probe.Next()) {
        if (range.upper != nullptr) {
            probe.GetFieldValue(key, range.fieldNo, true, true);
            if (Greater(key, *range.upper))
                break;
        }
        if (static_cast<int64_t>(rows.size()) >= limit)
            return std::nullopt;
        TBookmark bookmark = probe.GetBookmark();
        rows.emplace_back(RecordIDOf(bookmark), std::move(bookmark));
    }
    if (inStorageOrder)
        SortIntoStorageOrder(*cursor.TableData(), rows);
    std::vector<TBookmark> bookmarks;
    bookmarks.reserve(rows.size());
    for (auto& row : rows)
        bookmarks.push_back(std::move(row.second));
    return bookmarks;
}

} // namespace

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
        return std::nullopt;
    }
}
