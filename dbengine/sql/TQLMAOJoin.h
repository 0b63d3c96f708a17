#pragma once

#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/base/TQLMRecordIDArray.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMAO.h"
#include "dbengine/sql/TQLMHashKeyTable.h"
#include "dbengine/sql/TQLMNumberSet.h"
#include "platform/data/DataTypes.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TQLMExprNode;
class TQLMFromListPlan;
class TQLMJoinRowCopy;
class TQLMTable;

// CROSS, INNER, LEFT, RIGHT and FULL joins, with or without NATURAL.
//
// The columns are the left input's followed by the right input's, names
// made unique ("ID", "ID_1", "ID_12" ...). A join other than CROSS reads
// its outer input row by row and, for each row, puts an equality filter
// over the join columns on the inner input's result table, so the table
// search can serve it from an index; the inner side is the one with a usable
// index, else the larger one. Without such an index the inner rows are
// grouped by their join key once, when reading begins, and each outer row
// visits the rows of its key in the order the inner table reads them, the
// rows the search would have found and in its order. Join keys that are
// NULL match nothing. FULL joins remember the matched inner rows and list
// the others at the end. Grouped inner rows keep the plain values of the
// inner columns the join hands on (numbers, dates, short texts) beside
// their keys, read once with the keys; a match is read from them, and the
// inner table goes to the matching row only for a column they lack.
class TQLMAOJoin : public TQLMAO {
public:
    // The column lists pair left and right columns (table and column names);
    // CROSS and NATURAL joins take none. 10330-10334 for bad lists.
    TQLMAOJoin(std::unique_ptr<TQLMAO> left, std::unique_ptr<TQLMAO> right, TJoinKind kind,
               bool natural, const TQLMFields* leftColumns, const TQLMFields* rightColumns);
    ~TQLMAOJoin() override;

    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;
    int64_t DoGetRecordCount() override;

    // A planned FROM list reads a column straight from its table, a match
    // of grouped inner rows from their kept values.
    void GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) override;
    bool IsJoin() const override { return true; }
    TJoinKind GetJoinKind() const override { return kind_; }
    const TQLMIntegerArray& LeftJoinColumns() const noexcept { return leftJoinColumns_; }
    const TQLMIntegerArray& RightJoinColumns() const noexcept { return rightJoinColumns_; }
    // After DoFirst: whether the left input is read row by row.
    bool OuterIsLeft() const noexcept { return outerIsLeft_; }
    // After DoFirst: whether the inner rows were grouped by their key.
    bool InnerRowsHashed() const noexcept { return innerRowsHashed_; }
    // After DoFirst: how many inner columns the grouped rows keep values of.
    size_t InnerColumnsKept() const noexcept { return innerColumnsKept_; }

    // A join of a FROM list as written: the tables so far with the next one.
    void MarkFromListStep() noexcept { fromListStep_ = true; }
    // On the last join of a FROM list: when the list as written pairs
    // tables that no equality links, or searches an index per row, the
    // rows are found joining linked tables only, the equalities and
    // conditions that no key decides tested on the way, and are listed in
    // the order of the written list.
    void PlanFromList() noexcept { plansFromList_ = true; }
    // After Execute: whether the rows were found so.
    bool FromListPlanned() const noexcept { return planned_; }
    // After Execute: how many times the plan tested a condition of a row so
    // far (0 when not planned).
    int64_t FromListConditionTests() const noexcept { return plannedConditionTests_; }

protected:
    void AdjustDisplayNames() override;
    void BeforeInputsFreed() override;
    void ExecuteInputs() override;

private:
    void CopyInputColumns(TQLMAO& input);
    void PairNaturalColumns();
    void FindListColumns(const TQLMFields& list, TQLMIntegerArray& columns, int32_t nativeError);
    void CheckPairs();
    bool FromLeft(int32_t column) const;

    void ChooseInnerSide();
    static bool HasUsableIndex(TQLMTable& table, const std::vector<std::string>& joinNames);
    static int64_t WeightedCount(TQLMTable& table);
    // A lookup of the current outer row; true when the inner table has
    // matching rows (it is then on the first of them).
    bool Lookup();
    bool LookupByFilter();
    // The inner table filtered to the rows equal to the values in the join
    // columns and standing on the first of them, and back to all its rows.
    void SearchInner(const std::vector<const TQLMVariant*>& values);
    void EndSearch();
    // The key of the current outer row looked up in the grouped inner rows.
    bool LookupByHash();
    // Stands on the first match found (matchEntry_); false for none.
    bool StartOnMatches();
    void BuildHashTable();
    // The inner rows to be grouped: their keys one after another, key i
    // ending at ends[i], with its row ids[i].
    struct TInnerKeys {
        std::string bytes;
        std::vector<size_t> ends;
        std::vector<TQLMRecordID> ids;
    };
    TQLMHashKeyTable::TKeyResult InnerKey(const std::vector<int32_t>& fields, std::string& key);
    void TakeInnerRow(TInnerKeys& keys);
    // The inner rows in the order the table reads them, or key by key as a
    // search lists them; false where a value has no key.
    bool ReadInnerKeys(const std::vector<int32_t>& fields, TInnerKeys& keys);
    bool SearchInnerKeys(const std::vector<int32_t>& fields, TInnerKeys& keys);
    bool KeysDecideEquality(const std::vector<int32_t>& innerFields);
    void PlaceInnerOnMatch();
    // The next match is to be read: from the kept values where they serve,
    // the inner table placed on it only once a column needs it.
    void MoveToMatch();
    void PlaceInnerOnDemand();
    void PlaceOn(TQLMTable& table, const TQLMRecordID& id);
    void EndLookup();
    void EmitOuterAlone();
    void RecordMatch();
    // FULL: from now on the unmatched inner rows; true when the current
    // inner row is one.
    bool StartSecondPhase();
    bool InnerRowUnmatched();
    void CrossNext();

    // ---- probes of grouped inner rows (TQLMAOJoinProbes.cpp)
    // Looks up the keys of all outer rows, in their order, before the rows
    // are read: many lookups together do not wait for memory at each.
    void ProbeOuterRows();
    static constexpr int32_t kNoKey = -2;
    // Chooses the inner columns to keep; nothing when none can be kept.
    void PrepareInnerCopy(size_t rows);
    // The width of the kept values of the inner input's column, or -1
    // when it is not to be kept.
    int32_t KeptValueWidth(int32_t inputColumn) const;
    // Keeps the values of the inner row the table stands on; false when one
    // does not fit.
    bool CopyInnerRow();
    // True when the value of the current match came from the kept values.
    bool ReadKeptInnerValue(TQLMVariant& value, int32_t column, bool allowHidden);

    // ---- FROM lists (TQLMAOJoinFromList.cpp)
    struct TFromList;
    // The steps and tables of the list, when the plan can serve it.
    bool CollectFromList(TFromList& list);
    // Adds the lead of the step's table to the list when the plan can
    // serve the step.
    static bool StepServed(TQLMAOJoin& step, bool first, TFromList& list);
    static bool ValuesStepServed(TQLMAOJoin& step, bool first, bool rightIndexed, bool leftIndexed,
                                 TFromList& list);
    // Whether keys decide the equality of the step's pair.
    static bool PairKeyed(const TQLMAOJoin& step, int32_t pair);
    static bool IndexSearched(TQLMAO& input, const std::vector<std::string>& joinNames);
    // Whether a unique index over join columns lets each key have one row
    // at most.
    static bool KeyIsUnique(TQLMTable& table, const std::vector<std::string>& joinNames);
    static bool HasIndexes(TQLMAO& input);
    // Executes the tables and finds the rows; false when the list is to be
    // joined as written.
    bool RunFromListPlan();
    // Reads the executed tables and finds the rows in the written order.
    bool FindPlannedRows(TFromList& list);
    bool ReadFromListTable(TFromList& list, size_t table, TQLMFromListPlan& plan);
    static void ReadFromListValues(TFromList& list, size_t table);
    // Binds the lower steps' conditions; false when one is left to the
    // written joins.
    static bool PrepareConditions(TFromList& list);
    static bool HasSubquery(TQLMExprNode& node);
    // False when the list is to be joined as written after all.
    bool AddStepToPlan(TFromList& list, size_t table, TQLMFromListPlan& plan);
    bool AddStepCondition(TFromList& list, size_t condition, TQLMFromListPlan& plan);
    bool TryStepCondition(TQLMAOJoin& step, int32_t table, const TQLMNumberSet& tables,
                          const std::vector<size_t>& read, TQLMFromListPlan& plan,
                          std::set<std::vector<int32_t>>& passing);
    static TQLMNumberSet ConditionTables(const TFromList& list, size_t step);
    static int32_t StoredKeyColumn(TQLMAO& input, TQLMTable& rows, int32_t column);
    bool SearchOrder(const TFromList& list, size_t table, const int32_t* tuple,
                     std::vector<int32_t>& rows);
    std::vector<TQLMRecordID> SearchInnerRows(bool outerIsLeft);
    void PlacePlannedRow();
    void FindPlannedSources(const TFromList& list);

    TJoinKind kind_;
    bool natural_;
    int32_t leftWidth_ = 0;
    TQLMIntegerArray leftJoinColumns_;
    TQLMIntegerArray rightJoinColumns_;
    std::vector<std::string> leftJoinNames_;
    std::vector<std::string> rightJoinNames_;
    TQLMTable* outer_ = nullptr;
    TQLMTable* inner_ = nullptr;
    TQLMAO* innerInput_ = nullptr;
    bool outerIsLeft_ = true;
    bool secondPhase_ = false;
    bool lookupActive_ = false;
    std::unique_ptr<TQLMRecordIDArray> matched_;
    bool innerEmpty_ = false;
    std::unique_ptr<TQLMHashKeyTable> hash_;
    bool lookupByHash_ = false;
    int32_t matchEntry_ = -1;
    int32_t lastMatch_ = -1;
    // Per outer row, in the order read, the first and last entry its key
    // finds (-1 for none, kNoKey where the filter is to search); the row
    // read is outerRow_.
    std::vector<std::pair<int32_t, int32_t>> probes_;
    size_t outerRow_ = 0;
    // The kept inner values, a row per entry of `hash_`; per column of the
    // join, its column there or -1; per kept column, the inner input's.
    std::unique_ptr<TQLMJoinRowCopy> innerCopy_;
    std::vector<int32_t> keptColumns_;
    std::vector<int32_t> keptSources_;
    std::vector<TQLMVariant> keptValues_;
    bool innerPlaced_ = true;
    size_t innerColumnsKept_ = 0;
    TBookmark bookmark_;
    // Reused by each outer row's key.
    std::string probeKey_;
    TQLMVariant probeValue_;
    // The inner value a key is read from while the inner rows are grouped.
    TQLMVariant innerValue_;
    bool innerRowsHashed_ = false;
    bool fromListStep_ = false;
    bool plansFromList_ = false;
    bool planned_ = false;
    std::vector<TQLMAO*> plannedTables_;
    std::vector<std::vector<TQLMRecordID>> plannedIds_;
    std::vector<std::vector<int32_t>> plannedRows_;
    int64_t plannedConditionTests_ = 0;
    size_t plannedRow_ = 0;
    // Per column of a planned FROM list: the table (its number in the list)
    // and its column that the column reads through the joins of the list;
    // -1 for the others.
    std::vector<std::pair<int32_t, int32_t>> plannedSources_;
    // Per table of the list, whether it stands on its row of the current
    // planned row: a table is placed when a column of it is read.
    std::vector<char> plannedPlaced_;
    void PlacePlannedTable(size_t table);
};
