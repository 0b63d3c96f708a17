#pragma once

#include "dbengine/sql/TQLMKeyNumbers.h"
#include "dbengine/sql/TQLMNumberSet.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
// table's weighted count), unless an index decided the step's lead. The rows
// so far are counted here without forming them, one group of linked tables
// at a time. A table that its step searches through an index meets the rows
// of one key in the order the search gives them, which the caller tells.
//
// A step may also carry a condition over tables joined so far that no
// equality of keys decides (a comparison across tables, an equality of
// values of two types): it filters the rows of its step, so it counts among
// the rows so far from that step on, and the tables it names are joined as
// one group, the condition applied as soon as they all are. The rows so far
// are only ever compared with a table's weighted count, so they are counted
// up to that count and no further: a group that conditions alone join may
// have more rows than can be listed.
//
// Tables and their links and conditions may be added step by step: the
// rows the first tables give (Projections) are there before later tables
// are read, as the written joins have them before they read later tables.
//
// A row of a table is its position in that table's order. Keys are
// TQLMHashKeyTable keys; an empty key is a NULL, which matches nothing.
class TQLMFromListPlan {
public:
    // Which side of a step the written join reads row by row: decided by
    // the row counts, or the table (the side without the index, or any
    // table after a step without equalities).
    enum TLead { ldByCount, ldTableLeads, ldTableFollows };
    // The next table of the FROM list; its number. `searchedByIndex`: when
    // its step searches it per row (for the first table: the second step),
    // it is searched through an index.
    int32_t AddTable(int32_t rows, int64_t weightedCount, TLead lead = ldByCount,
                     bool searchedByIndex = false);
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
    // A condition over the tables of the set that the step joining `table`
    // applies. `equality`: it is an equality of two tables' values that no
    // key decides, as selective as a link: tables are joined along it as
    // along links, before conditions that pair more of their rows.
    void AddCondition(TQLMNumberSet tables, int32_t table, THolds holds, bool equality = false);
    // The step of the table searches it, when it does, with values of the
    // `reads` tables' rows that no key decides: the rows of those tables,
    // not a key, tell one search from another.
    void SearchedWithValuesOf(int32_t table, TQLMNumberSet reads);
    // The rows the first `tables` tables give joined, with the links and
    // conditions of their steps, each cut to the tables of `of` (a row per
    // table of the list so far, -1 for the others), each once: none when
    // they give no row.
    std::vector<std::vector<int32_t>> Projections(int32_t tables, const TQLMNumberSet& of);

    // Puts `rows`, rows of a table searched through an index that all have
    // one key, in the order the search for the key meets them; `tuple`, a
    // joined row holding one of them, gives the key as the other side of
    // the step has it. False when the search does not find them all.
    using TSearchOrder =
        std::function<bool(int32_t table, const int32_t* tuple, std::vector<int32_t>& rows)>;
    // The joined rows in the written join's order: each a row number per
    // table, in FROM order. False when a search failed.
    bool OrderedRows(const TSearchOrder& searchOrder, std::vector<std::vector<int32_t>>& ordered);
    // How many times a condition was tested on a tuple so far.
    int64_t ConditionTests() const noexcept { return conditionTests_; }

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
        bool searchedByIndex = false;
        // The tables whose rows' values its search takes; none when keys
        // tell its searches apart.
        TQLMNumberSet searchReads;
        // Per key column, per row: the number of its key among all keys
        // of the list, -1 for a NULL. Equal keys have equal numbers.
        std::vector<std::vector<int32_t>> keys;
    };
    struct TCondition {
        TQLMNumberSet tables;
        int32_t table;
        THolds holds;
        bool equality = false;
    };
    // Tuples of a group of linked tables, one after the other: a row per
    // table of the list, -1 for tables outside the group.
    struct TTuples {
        std::vector<int32_t> cells;
        size_t Count(size_t width) const { return width == 0 ? 0 : cells.size() / width; }
    };

    // A table's rows joined to tuples: per key of the equalities with the
    // tables joined before, its rows in the table's order.
    class TRowsByKey;

    // The written join's leading order of the tables; per table, whether
    // it leads its step.
    std::vector<int32_t> WrittenOrder(std::vector<char>& leads);
    // The rows the first `tables` tables give, or `cap` + 1 when more.
    int64_t RowsSoFar(int32_t tables, int64_t cap);
    // The tuples of the group, or `cap` + 1 when more, counted one by one.
    int64_t CountGroup(const TQLMNumberSet& group, int32_t tables, int64_t cap);
    // The order in which a group's tables are joined.
    std::vector<int32_t> JoinOrder(const TQLMNumberSet& group,
                                   const TQLMNumberSet& conditions) const;
    std::vector<TQLMNumberSet> LinkedGroups(int32_t tables) const;
    // The conditions the rows of the first `tables` tables meet, as a set
    // of numbers in conditions_.
    TQLMNumberSet ConditionsWithin(const TQLMNumberSet& group, int32_t tables) const;
    const TTuples& JoinGroup(const TQLMNumberSet& group, int32_t tables);
    // The group's tuples cut to the tables of `of`, each once: joined a
    // table at a time, each step's tuples cut to `of` and the tables that
    // links or conditions of tables still to join read, so that a chain of
    // conditions keeps as many tuples as its last table has rows.
    std::set<std::vector<int32_t>> ProjectedGroup(const TQLMNumberSet& group, int32_t tables,
                                                  const TQLMNumberSet& of) const;
    // Per table, the tables that its links and the `conditions` join it to.
    std::vector<TQLMNumberSet> Partners(const TQLMNumberSet& group, int32_t tables,
                                        const TQLMNumberSet& conditions) const;
    TTuples JoinTable(const TTuples& tuples, const TQLMNumberSet& joined, int32_t table,
                      const TQLMNumberSet& conditions) const;
    // Each equality between the table and the joined ones: the table's key
    // column and the joined table's.
    std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>>
    Equalities(int32_t table, const TQLMNumberSet& joined) const;
    // The conditions that joining the table to the joined ones completes.
    std::vector<size_t> CompletedConditions(const TQLMNumberSet& conditions, TQLMNumberSet joined,
                                            int32_t table) const;
    bool Meets(const int32_t* tuple, const std::vector<size_t>& conditions) const;
    int32_t NextTable(const TQLMNumberSet& group, const TQLMNumberSet& joined,
                      const TQLMNumberSet& conditions) const;
    int32_t SmallestOf(const TQLMNumberSet& tables) const;
    // Every group's tuples with every other's: the joined rows.
    TTuples CombinedRows();
    // Per row of `inner`, the table its step searches, its place among the
    // rows of its key that `rows` hold.
    bool RankSearchedRows(const TTuples& rows, int32_t step, int32_t inner,
                          const TSearchOrder& searchOrder, std::vector<int32_t>& rank) const;
    // Per joined row, the place of its row of `inner` among the rows that
    // the search for its other tables' rows finds.
    bool RankSearchedTuples(const TTuples& rows, int32_t inner, const TSearchOrder& searchOrder,
                            std::vector<int32_t>& rank) const;
    // Per table, its rows' places (`ranks`, per row) or its joined rows'
    // (`tupleRanks`, per joined row); none for a table in its own order.
    std::vector<size_t> SortedTuples(const TTuples& rows, const std::vector<int32_t>& order,
                                     const std::vector<std::vector<int32_t>>& ranks,
                                     const std::vector<std::vector<int32_t>>& tupleRanks) const;

    std::vector<TTable> tables_;
    std::vector<TLink> links_;
    std::vector<TCondition> conditions_;
    // Per group and the conditions applied to it, its tuples.
    std::map<std::pair<TQLMNumberSet, TQLMNumberSet>, TTuples> groups_;
    // The number of each key seen.
    TQLMKeyNumbers keyNumbers_;
    mutable int64_t conditionTests_ = 0;
};
