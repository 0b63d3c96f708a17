#pragma once

#include "dbengine/sql/TQLMKeyNumbers.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The rows of a FROM list joined by equalities, found in an order that joins
// each table to tables it is linked to, and listed in the order the join of
// the tables as written gives them.
//
// As written, the tables are joined left to right: the tables so far with
// the next one. A step without equalities pairs every row so far with every
// row of the next table, the rows so far leading. A step with equalities
// reads the side with fewer rows row by row, with the matching rows of the
// other side in that side's order: the next table leads when its weighted
// row count is below the rows so far (for the second table: below the first
// table's weighted count), unless an index decided the step's lead. The rows so far are counted
// here without forming them, one group of linked tables at a time.
//
// A step may also carry a condition over tables joined so far that no
// equality decides (a comparison across tables): it filters the rows of its
// step, so it counts among the rows so far from that step on, and the tables
// it names are joined as one group, the condition applied as soon as they
// all are.
//
// A row of a table is its position in that table's order. Keys are
// TQLMHashKeyTable keys; an empty key is a NULL, which matches nothing.
class TQLMFromListPlan {
public:
    // Which side of a step the written join reads row by row when an index
    // decides it (the side without the index); else the row counts decide.
    enum TLead { ldByCount, ldTableLeads, ldTableFollows };
    // The next table of the FROM list; its number.
    int32_t AddTable(int32_t rows, int64_t weightedCount, TLead lead = ldByCount);
    // The number of a key, the same for equal keys; -1 for the empty key,
    // a NULL.
    int32_t KeyNumber(std::string_view key);
    // A key column of the table, one key number per row; its number.
    int32_t AddKeyColumn(int32_t table, std::vector<int32_t> keys);
    // An equality of a key column of a table with one of an earlier table;
    // it joins the step of the later table.
    void AddLink(int32_t table, int32_t keyColumn, int32_t earlierTable, int32_t earlierKeyColumn);
    // Whether a tuple (a row per table of the list, -1 for tables outside
    // it) meets a condition; it reads the rows of the condition's tables.
    using THolds = std::function<bool(const int32_t* tuple)>;
    // A condition over the tables of the mask (bit t: table t) that the
    // step joining `table` applies.
    void AddCondition(uint64_t tables, int32_t table, THolds holds);

    // The joined rows in the written join's order: each a row number per
    // table, in FROM order.
    std::vector<std::vector<int32_t>> OrderedRows();

private:
    struct TLink {
        int32_t table;
        int32_t column;
        int32_t otherTable;
        int32_t otherColumn;
    };
    struct TTable {
        int32_t rows = 0;
        int64_t weightedCount = 0;
        TLead lead = ldByCount;
        // Per key column, per row: the number of its key among all keys
        // of the list, -1 for a NULL. Equal keys have equal numbers.
        std::vector<std::vector<int32_t>> keys;
    };
    using TMask = uint64_t;
    struct TCondition {
        TMask tables;
        int32_t table;
        THolds holds;
    };
    // Tuples of a group of linked tables, one after the other: a row per
    // table of the list, -1 for tables outside the group.
    struct TTuples {
        std::vector<int32_t> cells;
        size_t Count(size_t width) const { return width == 0 ? 0 : cells.size() / width; }
    };

    // The written join's leading order of the tables.
    std::vector<int32_t> WrittenOrder();
    int64_t RowsSoFar(int32_t tables);
    std::vector<TMask> LinkedGroups(int32_t tables) const;
    // The conditions the rows of the first `tables` tables meet, as a mask
    // over conditions_.
    TMask ConditionsWithin(TMask group, int32_t tables) const;
    const TTuples& JoinGroup(TMask group, int32_t tables);
    TTuples JoinTable(const TTuples& tuples, TMask joined, int32_t table, TMask conditions) const;
    bool MeetsNewConditions(const int32_t* tuple, TMask joined, int32_t table,
                            TMask conditions) const;
    int32_t NextTable(TMask group, TMask joined, TMask conditions) const;
    int32_t SmallestOf(TMask tables) const;

    std::vector<TTable> tables_;
    std::vector<TLink> links_;
    std::vector<TCondition> conditions_;
    // Per group and the conditions applied to it, its tuples.
    std::map<std::pair<TMask, TMask>, TTuples> groups_;
    // The number of each key seen.
    TQLMKeyNumbers keyNumbers_;
};
