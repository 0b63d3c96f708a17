// DISTINCT over a MEMO or WIDEMEMO column. A result's index keeps such a
// value's place in its keys, not its text, so a row's values cannot be
// looked up among the rows copied so far (a key buffer takes no text).
// The rows go whole into a table sorted by the DISTINCT keys instead, ties
// in the order they came, where equal keys stand side by side; the first
// row of each run then goes on into the result. Memory stays within what
// a sort holds, however many rows and texts.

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

// The operator's settings for copying into the sorted table, restored
// afterwards on every path: no lookups, ties by arrival.
class TSortedCopySettings {
public:
    TSortedCopySettings(bool& distinct, bool& tiesByArrival)
        : distinct_(distinct), tiesByArrival_(tiesByArrival), savedDistinct_(distinct),
          savedTies_(tiesByArrival) {
        distinct_ = false;
        tiesByArrival_ = true;
    }
    TSortedCopySettings(const TSortedCopySettings&) = delete;
    TSortedCopySettings& operator=(const TSortedCopySettings&) = delete;
    ~TSortedCopySettings() {
        distinct_ = savedDistinct_;
        tiesByArrival_ = savedTies_;
    }

private:
    bool& distinct_;
    bool& tiesByArrival_;
    bool savedDistinct_;
    bool savedTies_;
};

bool IsMemoLink(const TQLMFieldLink& link) {
    const int type = AdvancedToBaseFieldType(link.DataType);
    return type == bftMemo || type == bftWideMemo;
}

} // namespace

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
    std::unique_ptr<TQLMTable> sorted;
    int32_t arrivalField = -1;
    {
        const TSortedCopySettings settings(distinct_, sortTiesByArrival_);
        std::vector<std::string> names;
        std::vector<std::string> displayNames;
        sorted = PrepareResultTable(true, names, displayNames, true);
        arrivalField = arrivalField_;
        fill(*sorted);
        AddPendingSortIndex(*sorted);
        UseSortIndex(*sorted);
    }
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
