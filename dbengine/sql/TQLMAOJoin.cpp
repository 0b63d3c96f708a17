/*
 * Runs a join of two input operators and reads its result row by row. The constructor copies the
 * left input's columns, then the right's, and pairs the join columns, by shared name for NATURAL
 * or from the two lists otherwise, with each pair ordered left first. DoFirst picks the outer and
 * inner result tables and may group the inner rows by join key in a hash table. DoFirst and DoNext
 * then walk the outer rows and find each row's inner matches, either through hash entries or
 * through an equality filter set on the inner cursor. FULL joins record the matched inner record
 * IDs and end with a second phase over the inner rows that are not among them.
 */
#include "dbengine/sql/TQLMAOJoin.h"

#include "dbengine/access/QLMBookmarks.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMExprNodeBoolean.h"
#include "dbengine/sql/TQLMExprNodeComparison.h"
#include "dbengine/sql/TQLMExprNodeConst.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMHashKeyTable.h"
#include "dbengine/sql/TQLMJoinRowCopy.h"

#include <algorithm>
#include <cstring>

namespace {

// The arguments are the item's table name, its column name, its position in the list and how many
// columns FindField matched.
constexpr const char* kInvalidJoinField =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
    "FieldExists = %d";
constexpr const char* kDifferentLengths = "Error - different lists length. L1 = %d, L2 = %d";

// Turns a missing cursor handle into exception 10335, so callers can work with a reference.
TQLMCursor& CursorOf(TQLMTable& table) {
    if (table.Handle() == nullptr)
        throw EQLMException(10335, "Nil pointer occured");
    return *table.Handle();
}

} // namespace

// Either list may be null and then counts as 0. Example: an INNER join with lists of 2 and 3 items
// throws 10330 with L1 = 2 and L2 = 3. CROSS and NATURAL joins skip this length check.
TQLMAOJoin::TQLMAOJoin(std::unique_ptr<TQLMAO> left, std::unique_ptr<TQLMAO> right, TJoinKind kind,
                       bool natural, const TQLMFields* leftColumns, const TQLMFields* rightColumns)
    : TQLMAO(std::move(left), std::move(right), "", ""), kind_(kind), natural_(natural) {
    // Checks the moved-to members, because the parameters are empty once the base constructor has
    // taken them.
    if (!left_ || !right_)
        throw EQLMException(10336, "Nil pointer occured");
    const int32_t leftCount = leftColumns ? static_cast<int32_t>(leftColumns->size()) : 0;
    const int32_t rightCount = rightColumns ? static_cast<int32_t>(rightColumns->size()) : 0;
    if (kind_ != jkCross && !natural_ && leftCount != rightCount)
        throw EQLMException::CreateFmt(10330, kDifferentLengths, {leftCount, rightCount});
    columns_.reserve(static_cast<size_t>(left_->ColumnCount() + right_->ColumnCount()));
    CopyInputColumns(*left_);
    // Column indexes below leftWidth_ come from the left input. FromLeft and CheckPairs depend on
    // this boundary.
    leftWidth_ = ColumnCount();
    CopyInputColumns(*right_);
    if (natural_)
        PairNaturalColumns();
    else if (kind_ != jkCross) {
        FindListColumns(*leftColumns, leftJoinColumns_, 10331);
        FindListColumns(*rightColumns, rightJoinColumns_, 10332);
    }
    // CheckPairs needs at least one pair, so a NATURAL join whose inputs share no column name
    // throws 10333 here.
    if (kind_ != jkCross)
        CheckPairs();
    // Names are made unique only after pairing and list lookup, which both match on the names the
    // inputs give.
    MakeColumnNamesUnique();
}

// A destructor must not throw, so failures while detaching from the inner cursor are swallowed.
TQLMAOJoin::~TQLMAOJoin() {
    try {
        BeforeInputsFreed();
    } catch (...) {
        // The inputs go with the join.
    }
}

// ---------------------------------------------------------------- construction

void TQLMAOJoin::CopyInputColumns(TQLMAO& input) {
    // Name is also kept as BaseName, and FirstName falls back to Name. SourceAO and SourceColumn
    // let a lookup read an outer key straight from the input instead of from this join's row.
    for (int32_t i = 0; i < input.ColumnCount(); ++i) {
        const TQLMFieldLink& source = input.Columns()[i];
        TQLMFieldLink link;
        link.Name = source.Name;
        link.BaseName = source.Name;
        link.FirstName = source.FirstName.empty() ? source.Name : source.FirstName;
        link.TableName = source.TableName;
        link.TableAlias = source.TableAlias;
        link.DataType = source.DataType;
        link.Extra = source.Extra;
        link.Size = source.Size;
        link.Hidden = source.Hidden;
        link.Computed = source.Computed;
        link.Aggregated = source.Aggregated;
        link.BlobCompressionAlgorithm = source.BlobCompressionAlgorithm;
        link.BlobCompressionMode = source.BlobCompressionMode;
        link.BlobBlockSize = source.BlobBlockSize;
        link.SourceAO = &input;
        link.SourceColumn = i;
        columns_.push_back(std::move(link));
    }
}

bool TQLMAOJoin::FromLeft(int32_t column) const {
    return column < leftWidth_;
}

// Pairs every right column with every left column of the same name, appended in right-column
// order. Each paired column on both sides is made visible.
void TQLMAOJoin::PairNaturalColumns() {
    for (int32_t r = leftWidth_; r < ColumnCount(); ++r)
        for (int32_t l = 0; l < leftWidth_; ++l) {
            const std::string name = columns_[r].Name;
            if (!SameColumnName(columns_[l].Name, name))
                continue;
            leftJoinColumns_.Append(l);
            rightJoinColumns_.Append(r);
            columns_[l].Hidden = false;
            columns_[r].Hidden = false;
            left_->FindField(name, "", true, nullptr, false);
            right_->FindField(name, "", true, nullptr, false);
        }
}

// Each list item must resolve to exactly one column of this join. nativeError lets a failure in
// the left list report 10331 and one in the right list report 10332.
void TQLMAOJoin::FindListColumns(const TQLMFields& list, TQLMIntegerArray& columns,
                                 int32_t nativeError) {
    for (size_t i = 0; i < list.size(); ++i) {
        const TQLMSelectListItem& item = list[i];
        std::vector<int32_t> found;
        const int32_t count = FindField(item.ColumnName, item.TableName, false, &found, true);
        if (count != 1 || found.size() != 1)
            throw EQLMException::CreateFmt(
                nativeError, kInvalidJoinField,
                {item.TableName, item.ColumnName, static_cast<int32_t>(i), count});
        // The join reads its key from the input's rows; its own rows carry
        // the column only when something above reads it.
        RevealSourceOf(found[0]);
        columns.Append(found[0]);
    }
}

// Rejects pairs whose two columns come from the same input and swaps the rest so the left column
// is first. Example: with leftWidth_ 3, the pair (5, 1) becomes (1, 5). The pair's names are
// stored for index checks and filter building.
void TQLMAOJoin::CheckPairs() {
    if (leftJoinColumns_.Count() != rightJoinColumns_.Count())
        throw EQLMException::CreateFmt(10332, kDifferentLengths,
                                       {leftJoinColumns_.Count(), rightJoinColumns_.Count()});
    if (leftJoinColumns_.Count() == 0)
        throw EQLMException::CreateFmt(10333, "Empty field list, item count = %d",
                                       {leftJoinColumns_.Count()});
    for (int32_t i = 0; i < leftJoinColumns_.Count(); ++i) {
        // References, so that the swap writes back into both arrays.
        int32_t& first = leftJoinColumns_[i];
        int32_t& second = rightJoinColumns_[i];
        if (FromLeft(first) == FromLeft(second))
            throw EQLMException::CreateFmt(
                10334,
                "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = "
                "%d, No2 = %d.",
                {columns_[first].Name, columns_[second].Name, first, second});
        if (!FromLeft(first))
            std::swap(first, second);
        leftJoinNames_.push_back(columns_[first].Name);
        rightJoinNames_.push_back(columns_[second].Name);
    }
}

// For a visible column renamed away from its base name (for example "ID_1") whose display name is
// still that new name, restores the base name for display. This happens only when no other
// visible, displayed column has the same base name, so "ID_1" shows as "ID" once the other "ID" is
// hidden.
void TQLMAOJoin::AdjustDisplayNames() {
    for (TQLMFieldLink& link : columns_) {
        if (link.Hidden || link.DisplayName.empty() || SameColumnName(link.Name, link.BaseName) ||
            link.BaseName.empty() || link.DisplayName != link.Name)
            continue;
        bool shared = false;
        for (const TQLMFieldLink& other : columns_)
            if (&other != &link && !other.Hidden && !other.DisplayName.empty() &&
                SameColumnName(other.BaseName, link.BaseName))
                shared = true;
        if (!shared)
            link.DisplayName = link.BaseName;
    }
}

// ---------------------------------------------------------------- inner side

bool TQLMAOJoin::HasUsableIndex(TQLMTable& table, const std::vector<std::string>& joinNames) {
    // Only each index's leading column is checked. The index is usable if that column is one of
    // the join names, unless it is a text column in a case-insensitive index. A field missing from
    // FieldDefs counts as aftUnknown and so as not text. A cursor without index defs has no usable
    // index.
    TQLMCursor& cursor = CursorOf(table);
    const TQLMIndexDefs* indexes = cursor.GetIndexDefs();
    if (indexes == nullptr)
        return false;
    for (int32_t i = 0; i < indexes->GetCount(); ++i) {
        const TQLMIndexDef& index = *indexes->GetIndexDef(i);
        if (index.GetColumnCount() == 0)
            continue;
        const TQLMIndexColumn& first = index.GetColumn(0);
        if (!ContainsColumnName(joinNames, first.FieldName))
            continue;
        const int32_t fieldNo =
            cursor.FieldDefs ? cursor.FieldDefs->IndexOfName(first.FieldName) : -1;
        const int type = fieldNo >= 0 ? int{cursor.FieldDefs->GetFieldDef(fieldNo)->AdvancedType}
                                      : int{aftUnknown};
        const bool text =
            type == aftChar || type == aftString || type == aftWideChar || type == aftWideString;
        // An equality on a text column is exact: an index that ignores case
        // cannot serve it.
        if (text && first.CaseInsensitive)
            continue;
        return true;
    }
    return false;
}

// Disk tables with any string or wide-string field count five times their rows, so 1000 such rows
// weigh 5000. In-memory and temporary tables are never weighted.
int64_t TQLMAOJoin::WeightedCount(TQLMTable& table) {
    int64_t count = table.RecordCount();
    if (table.InMemory() || table.Temporary())
        return count;
    const TQLMCursor& cursor = CursorOf(table);
    if (cursor.FieldDefs)
        for (int32_t i = 0; i < cursor.FieldDefs->GetCount(); ++i) {
            const int type = cursor.FieldDefs->GetFieldDef(i)->AdvancedType;
            if (type == aftString || type == aftWideString)
                return count * 5;
        }
    return count;
}

// LEFT and RIGHT joins fix the outer side so that every row of that side is emitted. Otherwise the
// indexed side becomes inner when only one side has a usable index; if neither or both do, the
// heavier side is inner and ties make the right side inner. Example: weights of 100 and 100 give
// outerIsLeft_ true.
void TQLMAOJoin::ChooseInnerSide() {
    TQLMTable* leftTable = left_->ResultTable();
    TQLMTable* rightTable = right_->ResultTable();
    if (leftTable == nullptr || rightTable == nullptr)
        throw EQLMException(10335, "Nil pointer occured");
    if (kind_ == jkLeft) {
        outerIsLeft_ = true;
    } else if (kind_ == jkRight) {
        outerIsLeft_ = false;
    } else {
        const bool leftIndexed = HasUsableIndex(*leftTable, leftJoinNames_);
        const bool rightIndexed = HasUsableIndex(*rightTable, rightJoinNames_);
        if (leftIndexed != rightIndexed)
            outerIsLeft_ = rightIndexed;
        else
            outerIsLeft_ = WeightedCount(*rightTable) >= WeightedCount(*leftTable);
    }
    outer_ = outerIsLeft_ ? leftTable : rightTable;
    inner_ = outerIsLeft_ ? rightTable : leftTable;
    innerInput_ = outerIsLeft_ ? right_.get() : left_.get();
}

// ---------------------------------------------------------------- grouped inner rows

bool TQLMAOJoin::KeysDecideEquality(const std::vector<int32_t>& innerFields) {
    // innerFields[i] lines up with outerColumns[i] because both follow pair order. A single pair
    // whose types keys cannot decide makes the whole join use filter searches.
    const TQLMIntegerArray& outerColumns = outerIsLeft_ ? leftJoinColumns_ : rightJoinColumns_;
    const TQLMCursor& cursor = CursorOf(*inner_);
    for (int32_t i = 0; i < outerColumns.Count(); ++i) {
        const int innerType = cursor.FieldDefs->GetFieldDef(innerFields[i])->AdvancedType;
        if (!TQLMHashKeyTable::KeysDecideEquality(
                AdvancedToBaseFieldType(columns_[outerColumns[i]].DataType),
                AdvancedToBaseFieldType(innerType)))
            return false;
    }
    return true;
}

// An inner side that an index serves keeps its search per outer row, which
// reads only the matching rows, unless it has fewer rows than the outer
// side: each of its keys is then searched once, its rows taken in the order
// the search lists them, the order a search per outer row would meet.
void TQLMAOJoin::BuildHashTable() {
    // Cleared before the early returns, so each return leaves hash_ null and Lookup uses
    // LookupByFilter.
    hash_.reset();
    innerCopy_.reset();
    const std::vector<std::string>& innerNames = outerIsLeft_ ? rightJoinNames_ : leftJoinNames_;
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::HashJoins))
        return;
    const bool searched = HasUsableIndex(*inner_, innerNames);
    // Example: an indexed inner side of 600 rows against an outer side of 1000 gives 1200 > 1000,
    // so each outer row keeps its own search; with 400 inner rows, 800 ≤ 1000, so the rows are
    // grouped.
    if (searched && 2 * inner_->RecordCount() > outer_->RecordCount())
        return;
    const TQLMCursor& cursor = CursorOf(*inner_);
    if (!cursor.FieldDefs)
        return;
    std::vector<int32_t> fields;
    for (const std::string& name : innerNames) {
        fields.push_back(cursor.FieldDefs->IndexOfName(name));
        // A join name missing from the inner cursor's fields rules out grouping.
        if (fields.back() < 0)
            return;
    }
    if (!KeysDecideEquality(fields))
        return;
    auto table = std::make_unique<TQLMHashKeyTable>();
    // A negative record count is clamped to 0 before reserving.
    const auto rows = static_cast<size_t>(std::max<int64_t>(0, inner_->RecordCount()));
    table->Reserve(rows);
    PrepareInnerCopy(rows);
    // The keys are read first and added together.
    TInnerKeys keys;
    keys.ends.reserve(rows);
    keys.ids.reserve(rows);
    const bool keyed = searched ? SearchInnerKeys(fields, keys) : ReadInnerKeys(fields, keys);
    // The inner table is rewound whether or not the keys were read.
    inner_->First();
    // If a value had no key, the table being built and the kept copy are both dropped.
    if (!keyed) {
        innerCopy_.reset();
        return;
    }
    table->AddAll(keys.bytes, keys.ends, keys.ids);
    hash_ = std::move(table);
    innerRowsHashed_ = true;
    // Is 0 when copying stopped partway through the read, because innerCopy_ was reset then.
    innerColumnsKept_ = innerCopy_ ? keptSources_.size() : 0;
}

// The key of the inner row the table stands on into `key`; false where a
// value has no key, for which the hash cannot stand. Inline, as the next
// one: both run for every inner row.
inline TQLMHashKeyTable::TKeyResult TQLMAOJoin::InnerKey(const std::vector<int32_t>& fields,
                                                         std::string& key) {
    // Stops at the first value that is NULL or has no key and returns that result. The key bytes
    // appended so far stay in `key` for the caller to undo.
    TQLMHashKeyTable::TKeyResult keyed = TQLMHashKeyTable::krKeyed;
    for (size_t i = 0; i < fields.size() && keyed == TQLMHashKeyTable::krKeyed; ++i) {
        inner_->GetFieldValue(innerValue_, fields[i], true, true);
        keyed = TQLMHashKeyTable::AppendKey(innerValue_, key);
    }
    return keyed;
}

// The inner row the table stands on, under the key bytes of keys.bytes
// from `start` on.
inline void TQLMAOJoin::TakeInnerRow(TInnerKeys& keys) {
    // ends gets the key's end offset before the record ID is added, so key i spans ends[i-1] to
    // ends[i].
    keys.ends.push_back(keys.bytes.size());
    inner_->GetCurrentRecordID(keys.ids.emplace_back());
    // Once one row cannot be copied, copying stops for all rows and matches are read through the
    // table.
    if (innerCopy_ && !CopyInnerRow())
        innerCopy_.reset();
}

bool TQLMAOJoin::ReadInnerKeys(const std::vector<int32_t>& fields, TInnerKeys& keys) {
    for (inner_->First(); !inner_->Eof(); inner_->Next()) {
        const size_t start = keys.bytes.size();
        switch (InnerKey(fields, keys.bytes)) {
        case TQLMHashKeyTable::krNoKey:
            return false;
        case TQLMHashKeyTable::krNull:
            // Removes the partial key. Rows with a NULL key are never stored, because they can
            // match nothing.
            keys.bytes.resize(start);
            continue;
        case TQLMHashKeyTable::krKeyed:
            TakeInnerRow(keys);
        }
    }
    return true;
}

// Each distinct key of the inner rows, met in a read of them, is searched
// as an outer row of that key would search it.
bool TQLMAOJoin::SearchInnerKeys(const std::vector<int32_t>& fields, TInnerKeys& keys) {
    // The first pass records each distinct non-NULL key in first-seen order, using `seen` only to
    // test membership, and saves that key's values. The second pass searches each key in turn and
    // stores the rows found under it. Example: keys read as A, B, A are searched as A then B, so
    // each key's rows are contiguous and in search order.
    TQLMHashKeyTable seen;
    std::vector<std::vector<TQLMVariant>> values;
    std::string key;
    for (inner_->First(); !inner_->Eof(); inner_->Next()) {
        key.clear();
        const TQLMHashKeyTable::TKeyResult keyed = InnerKey(fields, key);
        if (keyed == TQLMHashKeyTable::krNoKey)
            return false;
        if (keyed == TQLMHashKeyTable::krNull || seen.Find(key) >= 0)
            continue;
        seen.Add(key, TQLMRecordID{});
        std::vector<TQLMVariant>& row = values.emplace_back(fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
            inner_->GetFieldValue(row[i], fields[i], true, true);
    }
    for (const std::vector<TQLMVariant>& row : values) {
        std::vector<const TQLMVariant*> lookup;
        for (const TQLMVariant& value : row)
            lookup.push_back(&value);
        // AppendKey results are ignored because these same values produced keys in the first pass.
        key.clear();
        for (const TQLMVariant& value : row)
            TQLMHashKeyTable::AppendKey(value, key);
        SearchInner(lookup);
        for (; !inner_->Eof(); inner_->Next()) {
            keys.bytes.append(key);
            TakeInnerRow(keys);
        }
        // Clears the filter before the next key is searched.
        EndSearch();
    }
    return true;
}

// Precomputed probes_ serve the outer rows they cover. kNoKey sends the row to the filter, and a
// first entry of -1 means no match. For later rows the key is built here: a NULL value matches
// nothing, and a value with no key falls back to the filter.
bool TQLMAOJoin::LookupByHash() {
    if (outerRow_ < probes_.size()) {
        const auto [first, last] = probes_[outerRow_];
        if (first == kNoKey)
            return LookupByFilter();
        matchEntry_ = first;
        lastMatch_ = last;
        return StartOnMatches();
    }
    const TQLMIntegerArray& outerColumns = outerIsLeft_ ? leftJoinColumns_ : rightJoinColumns_;
    std::string& key = probeKey_;
    key.clear();
    for (int32_t i = 0; i < outerColumns.Count(); ++i) {
        const TQLMFieldLink& link = columns_[outerColumns[i]];
        link.SourceAO->GetColumnValue(probeValue_, link.SourceColumn, true);
        switch (TQLMHashKeyTable::AppendKey(probeValue_, key)) {
        case TQLMHashKeyTable::krNull:
            return false;
        case TQLMHashKeyTable::krNoKey:
            return LookupByFilter();
        case TQLMHashKeyTable::krKeyed:
            break;
        }
    }
    // Find returns the first entry of the key and sets lastMatch_ to its last entry.
    matchEntry_ = hash_->Find(key, lastMatch_);
    return StartOnMatches();
}

// Setting both flags lets DoNext step through hash entries and tells EndLookup there is no filter
// to clear.
bool TQLMAOJoin::StartOnMatches() {
    if (matchEntry_ < 0)
        return false;
    lookupActive_ = true;
    lookupByHash_ = true;
    MoveToMatch();
    leftNull_ = false;
    rightNull_ = false;
    return true;
}

void TQLMAOJoin::PlaceInnerOnMatch() {
    PlaceOn(*inner_, hash_->RecordIDOf(matchEntry_));
}

// With kept values, the inner table stays where it is and innerPlaced_ false marks it as off the
// match. PlaceInnerOnDemand moves it only when a record ID or an unkept column is needed.
void TQLMAOJoin::MoveToMatch() {
    if (innerCopy_) {
        // The outer row's columns are read first, meanwhile the match's
        // values come in.
        innerCopy_->Prefetch(static_cast<size_t>(matchEntry_));
        innerPlaced_ = false;
    } else
        PlaceInnerOnMatch();
}

void TQLMAOJoin::PlaceInnerOnDemand() {
    if (innerPlaced_)
        return;
    PlaceInnerOnMatch();
    innerPlaced_ = true;
}

// The first call builds the bookmark buffer. Later calls copy the ID's bytes over the start of the
// same buffer instead of building a new one.
void TQLMAOJoin::PlaceOn(TQLMTable& table, const TQLMRecordID& id) {
    if (bookmark_.empty())
        bookmark_ = BookmarkOfRecordID(id);
    else
        std::memcpy(bookmark_.data(), &id, sizeof id);
    table.GotoBookmark(bookmark_);
}

// ---------------------------------------------------------------- lookups

bool TQLMAOJoin::Lookup() {
    if (innerEmpty_)
        return false;
    return hash_ ? LookupByHash() : LookupByFilter();
}

bool TQLMAOJoin::LookupByFilter() {
    const TQLMIntegerArray& outerColumns = outerIsLeft_ ? leftJoinColumns_ : rightJoinColumns_;
    // Sized up front, so the pointers collected in lookup stay valid.
    std::vector<TQLMVariant> values(static_cast<size_t>(outerColumns.Count()));
    std::vector<const TQLMVariant*> lookup;
    for (int32_t i = 0; i < outerColumns.Count(); ++i) {
        const TQLMFieldLink& link = columns_[outerColumns[i]];
        TQLMVariant& value = values[static_cast<size_t>(i)];
        link.SourceAO->GetColumnValue(value, link.SourceColumn, true);
        // NULL equals nothing, not even another NULL.
        if (value.IsNull())
            return false;
        lookup.push_back(&value);
    }
    SearchInner(lookup);
    // Set before the result is tested, so that EndLookup on the failure path removes the filter.
    lookupActive_ = true;
    if (inner_->RecordCount() > 0 && !inner_->Eof()) {
        leftNull_ = false;
        rightNull_ = false;
        return true;
    }
    EndLookup();
    return false;
}

// Builds innerName = value for each pair. The second equality wraps the first in an AND node, and
// later ones join that node as children, so three pairs give AND(e0, e1, e2). Resetting the record
// bitmap makes the new filter take effect, and First moves to the first row that passes.
void TQLMAOJoin::SearchInner(const std::vector<const TQLMVariant*>& values) {
    const std::vector<std::string>& innerNames = outerIsLeft_ ? rightJoinNames_ : leftJoinNames_;
    std::unique_ptr<TQLMExprNode> root;
    for (size_t i = 0; i < values.size(); ++i) {
        auto equality = std::make_unique<TQLMExprNodeComparison>(
            eoEqual, false, false, true,
            std::make_unique<TQLMExprNodeField>("", innerNames[i], nullptr),
            std::make_unique<TQLMExprNodeConst>(*values[i]));
        if (!root)
            root = std::move(equality);
        else if (root->Operator() == eoAnd && dynamic_cast<TQLMExprNodeBoolean*>(root.get()))
            root->AddChild(std::move(equality));
        else
            root = std::make_unique<TQLMExprNodeBoolean>(eoAnd, false, false, std::move(root),
                                                         std::move(equality));
    }
    auto condition = std::make_unique<TQLMExpression>(std::move(root));
    TQLMCursor& cursor = CursorOf(*inner_);
    BindExpressionToCursor(*condition, &cursor);
    cursor.FilterExpression = std::move(condition);
    cursor.ResetRecordBitmap();
    inner_->First();
}

void TQLMAOJoin::EndSearch() {
    TQLMCursor& cursor = CursorOf(*inner_);
    cursor.ResetRecordBitmap();
    cursor.FilterExpression.reset();
    inner_->First();
}

// Calling it again does nothing. A hash lookup left no filter on the cursor, so it only ends the
// lookup and clears the pending placement.
void TQLMAOJoin::EndLookup() {
    if (!lookupActive_)
        return;
    lookupActive_ = false;
    if (lookupByHash_) {
        lookupByHash_ = false;
        innerPlaced_ = true;
        return;
    }
    EndSearch();
}

// Clears the filter and scan order on the inner cursor while that cursor still exists, then drops
// every pointer and table built from the inputs.
void TQLMAOJoin::BeforeInputsFreed() {
    if (inner_ != nullptr && inner_->Handle() != nullptr) {
        EndLookup();
        inner_->Handle()->KeepScanOrder = false;
    }
    inner_ = nullptr;
    innerInput_ = nullptr;
    outer_ = nullptr;
    hash_.reset();
    innerCopy_.reset();
    probes_ = {};
    plannedTables_.clear();
    plannedIds_.clear();
    plannedRows_.clear();
}

// Emits the outer row with the inner side NULL: when the outer side is left, the right side is
// NULL.
void TQLMAOJoin::EmitOuterAlone() {
    leftNull_ = !outerIsLeft_;
    rightNull_ = outerIsLeft_;
}

// Only FULL joins record matches. The record ID is read from the table, so the table must first be
// placed on the match.
void TQLMAOJoin::RecordMatch() {
    if (kind_ != jkFull)
        return;
    PlaceInnerOnDemand();
    TQLMRecordID id;
    inner_->GetCurrentRecordID(id);
    matched_->Append(id);
}

bool TQLMAOJoin::InnerRowUnmatched() {
    if (inner_->Eof())
        return false;
    TQLMRecordID id;
    inner_->GetCurrentRecordID(id);
    return matched_->IndexOf(id) < 0;
}

// Ends any lookup so that First walks all inner rows unfiltered. The outer side is NULLed, the
// opposite of EmitOuterAlone. Sorting happens once, before the IndexOf checks.
bool TQLMAOJoin::StartSecondPhase() {
    EndLookup();
    secondPhase_ = true;
    leftNull_ = outerIsLeft_;
    rightNull_ = !outerIsLeft_;
    matched_->Sort();
    inner_->First();
    return InnerRowUnmatched();
}

// ---------------------------------------------------------------- reading

void TQLMAOJoin::DoFirst() {
    // Planned FROM lists and CROSS joins return early. Otherwise EndLookup runs before
    // ChooseInnerSide, which may pick a different inner table, so the old inner table's filter is
    // cleared first.
    leftNull_ = false;
    rightNull_ = false;
    if (planned_) {
        plannedRow_ = 0;
        PlacePlannedRow();
        return;
    }
    if (kind_ == jkCross) {
        left_->First();
        right_->First();
        return;
    }
    EndLookup();
    ChooseInnerSide();
    secondPhase_ = false;
    CursorOf(*inner_).KeepScanOrder = true;
    if (kind_ == jkFull)
        matched_ = std::make_unique<TQLMRecordIDArray>();
    outer_->First();
    inner_->First();
    // Measured after First. An empty inner side skips grouping entirely.
    innerEmpty_ = inner_->RecordCount() <= 0;
    probes_.clear();
    if (!innerEmpty_) {
        BuildHashTable();
        // Comes after BuildHashTable, because the outer keys are looked up in the grouped inner
        // rows that it builds.
        ProbeOuterRows();
    } else {
        hash_.reset();
        innerCopy_.reset();
    }
    outerRow_ = 0;
    // A FULL join with no outer rows goes straight to the unmatched inner rows. If there are none,
    // DoNext only confirms the end.
    if (kind_ == jkFull && outer_->Eof()) {
        if (!StartSecondPhase())
            DoNext();
        return;
    }
    if (DoEof())
        return;
    if (Lookup()) {
        RecordMatch();
        return;
    }
    // An INNER join moves past an unmatched row. LEFT, RIGHT and FULL joins emit it with the inner
    // side NULL.
    if (kind_ == jkInner)
        DoNext();
    else
        EmitOuterAlone();
}

// The right side changes fastest, and right rewinds only while left has rows left, so 2 left rows
// and 3 right rows give 6 results.
void TQLMAOJoin::CrossNext() {
    right_->Next();
    if (!right_->Eof())
        return;
    left_->Next();
    if (!left_->Eof())
        right_->First();
}

// Each pass of the loop either stops on a row or moves the state along, in this order:
// second-phase rows, hash matches, filter matches, then the next outer row.
void TQLMAOJoin::DoNext() {
    if (planned_) {
        ++plannedRow_;
        PlacePlannedRow();
        return;
    }
    if (kind_ == jkCross) {
        CrossNext();
        return;
    }
    while (!DoEof()) {
        if (secondPhase_) {
            inner_->Next();
            if (InnerRowUnmatched())
                return;
            continue;
        }
        if (lookupActive_ && lookupByHash_) {
            // Stops at the key's last entry instead of following NextOf past it. Example: first
            // entry 4 and last entry 7 visit the entries from 4 to 7.
            matchEntry_ = matchEntry_ == lastMatch_ ? -1 : hash_->NextOf(matchEntry_);
            if (matchEntry_ < 0) {
                EndLookup();
                continue;
            }
            MoveToMatch();
            RecordMatch();
            return;
        }
        if (lookupActive_) {
            inner_->Next();
            if (inner_->Eof()) {
                EndLookup();
                continue;
            }
            RecordMatch();
            return;
        }
        outer_->Next();
        // Kept in step with the outer table, so that probes_ is indexed by the row being read.
        ++outerRow_;
        if (!outer_->Eof()) {
            if (Lookup()) {
                RecordMatch();
                return;
            }
            if (kind_ == jkInner)
                continue;
            EmitOuterAlone();
            return;
        }
        // Non-FULL joins end with the outer rows, and DoEof is then true.
        if (kind_ != jkFull)
            return;
        // If the first inner row was matched, the loop carries on through the second phase.
        if (StartSecondPhase())
            return;
    }
}

bool TQLMAOJoin::DoEof() {
    if (planned_)
        return plannedRow_ >= plannedRows_.size();
    if (kind_ == jkCross)
        return left_->Eof() || right_->Eof();
    // Is true before the first DoFirst and after BeforeInputsFreed, when the table pointers are
    // null.
    if (outer_ == nullptr || inner_ == nullptr)
        return true;
    if (kind_ == jkFull)
        return secondPhase_ && inner_->Eof();
    if (kind_ == jkInner && innerEmpty_)
        return true;
    return outer_->Eof();
}

int64_t TQLMAOJoin::DoGetRecordCount() {
    if (materialized_ || planned_)
        return TQLMAO::DoGetRecordCount();
    // CROSS joins report the product of the two input counts. Other joins that are neither
    // materialized nor planned report 0.
    if (kind_ == jkCross && left_ && right_)
        return left_->GetRecordCount() * right_->GetRecordCount();
    return 0;
}
