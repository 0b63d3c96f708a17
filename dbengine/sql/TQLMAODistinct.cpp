// DISTINCT over a MEMO or WIDEMEMO column where the rows go through no sort
// of their own (the shortcut RowsInKeyOrder off). A result's index keeps such
// a value's place in its keys, not its text, so a row's values cannot be
// looked up among the rows copied so far (a key buffer takes no text).
// The rows go whole into a table sorted by the DISTINCT keys instead, ties
// in the order they came, where equal keys stand side by side; the first
// row of each run then goes on into the result.

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMResultRowWriter.h"

#include <algorithm>
#include <optional>
#include <queue>

namespace {

bool IsMemoLink(const TQLMFieldLink& link) {
    const int type = AdvancedToBaseFieldType(link.DataType);
    return type == bftMemo || type == bftWideMemo;
}

} // namespace

// A BLOB's values have no order: looked up, a DISTINCT row of one is refused
// as a key (11591) before any comparison.
bool TQLMAO::DistinctKeysHaveOrder() const {
    std::vector<int32_t> columns;
    std::vector<int32_t> fields;
    FindKeyColumns(sortColumns_, columns, fields);
    return std::none_of(columns.begin(), columns.end(), [this](int32_t column) {
        const TQLMFieldLink& link = columns_[column];
        return IsBLOBAdvancedFieldType(link.DataType) && !IsMemoLink(link);
    });
}

bool TQLMAO::DistinctNeedsSort() const {
    std::vector<int32_t> columns;
    std::vector<int32_t> fields;
    FindKeyColumns(sortColumns_, columns, fields);
    return std::any_of(columns.begin(), columns.end(),
                       [this](int32_t column) { return IsMemoLink(columns_[column]); });
}

void TQLMAO::CopyDistinctSorted(TQLMTable& result, const std::function<void(TQLMTable&)>& fill,
                                int64_t rowCount) {
    if (rowCount == 0)
        return;
    std::vector<int32_t> keyColumns;
    std::vector<int32_t> keyFields;
    std::vector<bool> ignoreCase;
    for (size_t i = 0; i < sortColumns_.size(); ++i) {
        const size_t before = keyColumns.size();
        FindKeyColumns({sortColumns_[i]}, keyColumns, keyFields);
        if (keyColumns.size() > before)
            ignoreCase.push_back(sortCases_[i] == "NO_CASE");
    }
    // The rows sorted by the keys, numbered as they came, without lookups.
    TResultPlan plan;
    plan.SortIndex = true;
    plan.Intermediate = true;
    plan.Arrival = true;
    std::vector<std::string> names;
    std::vector<std::string> displayNames;
    TResultTable sorting = PrepareResultTable(plan, names, displayNames);
    const int32_t arrivalField = arrivalField_;
    fill(*sorting.Table);
    FinishRows(sorting);
    const std::unique_ptr<TQLMTable> sorted = std::move(sorting.Table);
    UseSortIndex(*sorted);
    arrivalField_ = -1;
    rowWriter_.reset();

    // `take` is called at the first row of each run of equal keys.
    std::vector<std::unique_ptr<TQLMVariant>> previous;
    for (size_t k = 0; k < keyFields.size(); ++k)
        previous.push_back(std::make_unique<TQLMVariant>());
    TQLMVariant value;
    const auto forEachRunStart = [&](const std::function<void()>& take) {
        bool first = true;
        for (sorted->First(); !sorted->Eof(); sorted->Next()) {
            bool same = !first;
            for (size_t k = 0; k < keyFields.size(); ++k) {
                sorted->GetFieldValue(value, keyFields[k], true, true);
                if (same && value.Compare(*previous[k], false, false, ignoreCase[k]) != crEqual)
                    same = false;
                previous[k]->Assign(value, true);
            }
            first = false;
            if (!same)
                take();
        }
    };
    const auto arrival = [&] {
        sorted->GetFieldValue(value, arrivalField, true, true);
        return value.GetAsLargeInt();
    };
    // With a row count, only the runs whose first rows came first: those a
    // copy that looks each row up keeps.
    std::optional<int64_t> lastArrival;
    if (rowCount > 0) {
        std::priority_queue<int64_t> earliest;
        forEachRunStart([&] {
            earliest.push(arrival());
            if (static_cast<int64_t>(earliest.size()) > rowCount)
                earliest.pop();
        });
        if (static_cast<int64_t>(earliest.size()) == rowCount)
            lastArrival = earliest.top();
    }
    const int32_t fieldCount = result.Handle()->FieldDefs->GetCount();
    forEachRunStart([&] {
        if (lastArrival && arrival() > *lastArrival)
            return;
        result.Insert();
        for (int32_t field = 0; field < fieldCount; ++field) {
            sorted->GetFieldValue(value, field, true, true);
            result.SetFieldValue(value, field, true);
        }
        result.Post();
    });
}
