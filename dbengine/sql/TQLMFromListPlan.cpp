/*
 * Works out, for a FROM list of tables, which combinations of their rows the joined result holds
 * and in what order a nested scan would produce them. Callers describe the tables with AddTable,
 * their key columns, links (a key equality between a table and an earlier one) and conditions
 * (predicates over row tuples); each table, link or condition added clears the cache of joined
 * groups. Tables tied by links or conditions form linked groups. Each group is joined on its own
 * through TRowsByKey indexes, a table at a time in a fewest-rows-first order, and the groups'
 * tuples are then combined as a cross product. A tuple holds one row number per table, -1 where
 * unset. WrittenOrder decides which tables lead, RowsSoFar and Projections count or project the
 * rows so far, and OrderedRows sorts the combined tuples, asking a caller's search order to order
 * rows that one index search returns together.
 */
#include "dbengine/sql/TQLMFromListPlan.h"

#include "dbengine/base/TQLMInterrupt.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

namespace {

// Product of two counts that stops at the int64 maximum instead of overflowing. A zero factor
// returns at once, which also keeps the division below from dividing by zero. Example: 2^62 times
// 4 fails the max / 4 test and gives the maximum.
int64_t SaturatingProduct(int64_t a, int64_t b) {
    if (a == 0 || b == 0)
        return 0;
    if (a > std::numeric_limits<int64_t>::max() / b)
        return std::numeric_limits<int64_t>::max();
    return a * b;
}

} // namespace

// Returns the new table's number, which is also its slot in every tuple.
int32_t TQLMFromListPlan::AddTable(int32_t rows, int64_t weightedCount, TLead lead,
                                   bool searchedByIndex) {
    TTable table;
    table.rows = rows;
    table.weightedCount = weightedCount;
    table.lead = lead;
    table.searchedByIndex = searchedByIndex;
    tables_.push_back(std::move(table));
    // Joined rows so far are a row per table shorter.
    groups_.clear();
    return static_cast<int32_t>(tables_.size()) - 1;
}

// An empty key stands for NULL and gets -1, which no lookup matches. Other keys are numbered by
// keyNumbers_, whose Count() later sizes the per-key lists of TRowsByKey.
int32_t TQLMFromListPlan::KeyNumber(std::string_view key) {
    return key.empty() ? -1 : keyNumbers_.Number(key);
}

// A key column is one key number per row of the table, -1 for NULL, read by row number in
// TRowsByKey and RankSearchedRows, so it needs an entry for each row. Returns the column's number
// within the table.
int32_t TQLMFromListPlan::AddKeyColumn(int32_t table, std::vector<int32_t> keys) {
    std::vector<std::vector<int32_t>>& columns = tables_[static_cast<size_t>(table)].keys;
    columns.push_back(std::move(keys));
    return static_cast<int32_t>(columns.size()) - 1;
}

// Records that table's key column equals earlierTable's. TRowsByKey uses it to look up matching
// rows, and it ties both tables into one linked group, so the cache is cleared.
void TQLMFromListPlan::AddLink(int32_t table, int32_t keyColumn, int32_t earlierTable,
                               int32_t earlierKeyColumn) {
    links_.push_back({table, keyColumn, earlierTable, earlierKeyColumn});
    groups_.clear();
}

// holds tests a tuple in which every table of tables has its row. table marks when the condition
// comes into play: only plans over more than table tables test it. equality makes NextTable treat
// the condition like a link when choosing the join order.
void TQLMFromListPlan::AddCondition(TQLMNumberSet tables, int32_t table, THolds holds,
                                    bool equality) {
    conditions_.push_back({std::move(tables), table, std::move(holds), equality});
    groups_.clear();
}

// Marks the tables whose rows table's index search reads values from; OrderedRows then ranks
// table's rows per set of those rows instead of per key. The joins do not depend on it, so the
// cache stays.
void TQLMFromListPlan::SearchedWithValuesOf(int32_t table, TQLMNumberSet reads) {
    tables_[static_cast<size_t>(table)].searchReads = std::move(reads);
}

// ---------------------------------------------------------------- rows by key

class TQLMFromListPlan::TRowsByKey {
public:
    // Each equality: the table's key column and a joined table's.
    using TEqualities = std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>>;

    // Chains the table's rows by key over the given equalities: firstOfKey_ holds a key's first
    // row, nextRow_ the next row with the same key. Example: key numbers 5, 2, 5 in rows 0, 1, 2
    // give firstOfKey_[5] = 0, nextRow_[0] = 2 and firstOfKey_[2] = 1.
    TRowsByKey(const TQLMFromListPlan& plan, int32_t table, TEqualities equalities)
        : plan_(plan), own_(plan.tables_[static_cast<size_t>(table)]),
          equalities_(std::move(equalities)) {
        if (equalities_.empty())
            return;
        // A single equality uses key numbers directly, so there is one list per number; compound
        // keys are numbered as they are met here, at most one new number per row.
        const size_t keyCount =
            equalities_.size() == 1 ? plan.keyNumbers_.Count() : static_cast<size_t>(own_.rows);
        firstOfKey_.assign(keyCount, -1);
        std::vector<int32_t> lastOfKey(keyCount, -1);
        nextRow_.assign(static_cast<size_t>(own_.rows), -1);
        for (int32_t row = 0; row < own_.rows; ++row) {
            const int32_t key = KeyOf(
                [&](size_t e) {
                    return own_
                        .keys[static_cast<size_t>(equalities_[e].first)][static_cast<size_t>(row)];
                },
                true);
            // A row whose key has a NULL part joins no list, so no lookup finds it.
            if (key < 0)
                continue;
            // lastOfKey tracks each list's tail, so rows are appended and each list stays in row
            // order.
            int32_t& last = lastOfKey[static_cast<size_t>(key)];
            (last < 0 ? firstOfKey_[static_cast<size_t>(key)]
                      : nextRow_[static_cast<size_t>(last)]) = row;
            last = row;
        }
    }

    // The first row that the tuple's key finds (every row without
    // equalities); -1 for none.
    int32_t First(const int32_t* tuple) {
        // Without equalities the whole table is scanned, row after row.
        if (equalities_.empty())
            return own_.rows > 0 ? 0 : -1;
        // The key is built from the rows the tuple already holds for the joined tables. add is
        // false, so a compound never seen in this table gives -1 instead of a new number.
        const int32_t key = KeyOf(
            [&](size_t e) {
                const auto& [otherTable, otherColumn] = equalities_[e].second;
                return plan_.tables_[static_cast<size_t>(otherTable)]
                    .keys[static_cast<size_t>(otherColumn)][static_cast<size_t>(tuple[otherTable])];
            },
            false);
        // A single-equality key numbered after this index was built lies beyond firstOfKey_ and
        // finds nothing.
        return key < 0 || static_cast<size_t>(key) >= firstOfKey_.size()
                   ? -1
                   : firstOfKey_[static_cast<size_t>(key)];
    }
    int32_t Next(int32_t row) const {
        if (equalities_.empty())
            return row + 1 < own_.rows ? row + 1 : -1;
        return nextRow_[static_cast<size_t>(row)];
    }

private:
    // A key of one equality is its number; keys of several are numbered as
    // they come. -1: a NULL, or a key the table does not have.
    template <class PartOf>
    int32_t KeyOf(PartOf partOf, bool add) {
        // One part: the key number itself, -1 for NULL.
        if (equalities_.size() == 1)
            return partOf(0);
        compound_.clear();
        for (size_t e = 0; e < equalities_.size(); ++e) {
            const int32_t part = partOf(e);
            if (part < 0)
                return -1;
            // The parts' raw bytes form the map key, so equal part sequences give equal strings.
            compound_.append(reinterpret_cast<const char*>(&part), sizeof part);
        }
        // While building, an unseen compound gets the next number; try_emplace leaves an existing
        // number in place.
        if (add)
            return numberOfKeys_.try_emplace(compound_, static_cast<int32_t>(numberOfKeys_.size()))
                .first->second;
        const auto found = numberOfKeys_.find(compound_);
        return found == numberOfKeys_.end() ? -1 : found->second;
    }

    // plan_ and own_ are references, so the index must not outlive the plan, nor may tables_ grow
    // while it lives.
    const TQLMFromListPlan& plan_;
    const TTable& own_;
    TEqualities equalities_;
    // The table's rows of each key, in the table's order: first and next.
    std::vector<int32_t> firstOfKey_;
    std::vector<int32_t> nextRow_;
    // Numbers of compound keys, added to only by the constructor.
    std::unordered_map<std::string, int32_t> numberOfKeys_;
    // Scratch buffer that KeyOf reuses across calls.
    std::string compound_;
};

// ---------------------------------------------------------------- the written order

std::vector<int32_t> TQLMFromListPlan::WrittenOrder(std::vector<char>& leads) {
    // Table 0 starts the order; each later table either follows, appended at the end, or leads,
    // put in front of all before it. Example: table 1 leading and table 2 following give 1, 0, 2.
    std::vector<int32_t> order{0};
    leads.assign(tables_.size(), 0);
    for (int32_t k = 1; k < static_cast<int32_t>(tables_.size()); ++k) {
        const TTable& table = tables_[static_cast<size_t>(k)];
        // ldByCount decides by size: the table follows when its weighted count is at least the
        // rows joined so far (for table 1, table 0's weighted count), the estimate capped at the
        // table's own count. Any other lead puts the table in front.
        bool follows = table.lead == ldTableFollows;
        if (table.lead == ldByCount)
            follows = table.weightedCount >=
                      (k == 1 ? tables_[0].weightedCount : RowsSoFar(k, table.weightedCount));
        // leads[k] is 1 for a leading table; OrderedRows reads it to pick the inner table of each
        // step.
        leads[static_cast<size_t>(k)] = follows ? 0 : 1;
        if (follows)
            order.push_back(k);
        else
            order.insert(order.begin(), k);
    }
    return order;
}

int64_t TQLMFromListPlan::RowsSoFar(int32_t tables, int64_t cap) {
    // Counts the joined rows of the first `tables` tables only up to cap: any result above cap
    // comes back as cap + 1. Clamping keeps cap + 1 from overflowing and a negative cap at 0.
    cap = std::clamp<int64_t>(cap, 0, std::numeric_limits<int64_t>::max() - 1);
    // Each group counted up to the cap: one group without rows leaves none.
    std::vector<int64_t> counts;
    for (const TQLMNumberSet& group : LinkedGroups(tables)) {
        counts.push_back(CountGroup(group, tables, cap));
        if (counts.back() == 0)
            return 0;
    }
    // Groups join independently, so their rows multiply. Example: groups of 3 and 4 rows with cap
    // 10 give 12, returned as 11.
    int64_t rows = 1;
    for (int64_t count : counts)
        rows = std::min(SaturatingProduct(rows, count), cap + 1);
    return rows;
}

// Starts at the group's table with the fewest rows and adds NextTable's choice until the whole
// group is joined; CountGroup and ProjectedGroup take tables in this order.
std::vector<int32_t> TQLMFromListPlan::JoinOrder(const TQLMNumberSet& group,
                                                 const TQLMNumberSet& conditions) const {
    std::vector<int32_t> order{SmallestOf(group)};
    TQLMNumberSet joined = TQLMNumberSet::Of(order.front());
    while (joined != group) {
        order.push_back(NextTable(group, joined, conditions));
        joined.Add(order.back());
    }
    return order;
}

// Depth first, a table at a time in the order a join takes them, so that
// counting stops at the cap.
int64_t TQLMFromListPlan::CountGroup(const TQLMNumberSet& group, int32_t tables, int64_t cap) {
    // The in-play conditions are part of the cache key, as the same group under other conditions
    // joins differently.
    const TQLMNumberSet conditions = ConditionsWithin(group, tables);
    // An already joined group gives its tuple count at once, still capped at cap + 1.
    const auto known = groups_.find({group, conditions});
    if (known != groups_.end())
        return std::min<int64_t>(static_cast<int64_t>(known->second.Count(tables_.size())),
                                 cap + 1);
    // Each step's index and completed conditions are fixed before counting; Equalities sees only
    // the tables joined before that step.
    const std::vector<int32_t> order = JoinOrder(group, conditions);
    std::vector<TRowsByKey> rowsByKey;
    std::vector<std::vector<size_t>> completed;
    TQLMNumberSet joined;
    for (int32_t table : order) {
        rowsByKey.emplace_back(*this, table, Equalities(table, joined));
        completed.push_back(CompletedConditions(conditions, joined, table));
        joined.Add(table);
    }
    std::vector<int32_t> tuple(tables_.size(), -1);
    int64_t count = 0;
    // Visits the tuples from the table at `depth` on; true once past the
    // cap.
    const auto visit = [&](const auto& self, size_t depth) -> bool {
        // A full tuple counts one; the search stops as soon as count passes cap.
        if (depth == order.size())
            return ++count > cap;
        const auto table = static_cast<size_t>(order[depth]);
        for (int32_t row = rowsByKey[depth].First(tuple.data()); row >= 0;
             row = rowsByKey[depth].Next(row)) {
            tuple[table] = row;
            if (Meets(tuple.data(), completed[depth]) && self(self, depth + 1))
                return true;
        }
        // Resets the slot, so it reads as unjoined once this level is exhausted.
        tuple[table] = -1;
        return false;
    };
    visit(visit, 0);
    // The count is not cached, as it may have stopped at the cap.
    return count;
}

// Lists the distinct combinations of rows that the tables of `of` take in the joined rows of the
// first `tables` tables, other slots -1. Example: width 4, one group giving rows 1 or 2 of table 0
// and another giving row 5 of table 3 yield [1,-1,-1,5] and [2,-1,-1,5].
std::vector<std::vector<int32_t>> TQLMFromListPlan::Projections(int32_t tables,
                                                                const TQLMNumberSet& of) {
    const size_t width = tables_.size();
    std::vector<std::vector<int32_t>> projections{std::vector<int32_t>(width, -1)};
    for (const TQLMNumberSet& group : LinkedGroups(tables)) {
        // Each group's tuples cut to the tables of `of`, then with every
        // projection so far; a group without rows leaves none.
        const std::set<std::vector<int32_t>> distinct = ProjectedGroup(group, tables, of);
        if (distinct.empty())
            return {};
        std::vector<int32_t> cut;
        for (int32_t t = 0; t < tables; ++t)
            if (group.Has(t) && of.Has(t))
                cut.push_back(t);
        // A group with no table of `of` only checks that it has rows; it adds no combinations.
        if (cut.empty())
            continue;
        std::vector<std::vector<int32_t>> combined;
        for (const std::vector<int32_t>& projection : projections)
            for (const std::vector<int32_t>& rows : distinct) {
                std::vector<int32_t>& tuple = combined.emplace_back(projection);
                for (size_t c = 0; c < cut.size(); ++c)
                    tuple[static_cast<size_t>(cut[c])] = rows[c];
            }
        projections = std::move(combined);
    }
    return projections;
}

// Union-find over the first `tables` tables: links and conditions tie tables into groups, and a
// table tied to nothing forms a group of its own. Groups come out in order of their lowest table
// number.
std::vector<TQLMNumberSet> TQLMFromListPlan::LinkedGroups(int32_t tables) const {
    std::vector<int32_t> root(static_cast<size_t>(tables));
    std::iota(root.begin(), root.end(), 0);
    // Path halving: each step points a table at its grandparent.
    const auto find = [&root](int32_t t) {
        while (root[static_cast<size_t>(t)] != t)
            t = root[static_cast<size_t>(t)] =
                root[static_cast<size_t>(root[static_cast<size_t>(t)])];
        return t;
    };
    // Links whose table lies beyond the first `tables` are left out.
    for (const TLink& link : links_)
        if (link.table < tables)
            root[static_cast<size_t>(find(link.table))] = find(link.otherTable);
    // The tables of a condition are joined together, so that it filters as
    // soon as they are.
    for (const TCondition& condition : conditions_) {
        int32_t first = -1;
        // A condition counts only when its table is within the plan; each of its tables is tied to
        // its first.
        for (int32_t t = 0; condition.table < tables && t < tables; ++t)
            if (condition.tables.Has(t)) {
                if (first < 0)
                    first = t;
                else
                    root[static_cast<size_t>(find(t))] = find(first);
            }
    }
    std::vector<TQLMNumberSet> groups;
    std::vector<int32_t> groupOfRoot(static_cast<size_t>(tables), -1);
    for (int32_t t = 0; t < tables; ++t) {
        int32_t& group = groupOfRoot[static_cast<size_t>(find(t))];
        if (group < 0) {
            group = static_cast<int32_t>(groups.size());
            groups.emplace_back();
        }
        groups[static_cast<size_t>(group)].Add(t);
    }
    return groups;
}

// ---------------------------------------------------------------- joining a group

TQLMNumberSet TQLMFromListPlan::ConditionsWithin(const TQLMNumberSet& group, int32_t tables) const {
    // The conditions in play for the first `tables` tables whose tables all lie in the group, as a
    // set of condition numbers.
    TQLMNumberSet within;
    for (size_t c = 0; c < conditions_.size(); ++c)
        if (conditions_[c].table < tables && conditions_[c].tables.Within(group))
            within.Add(static_cast<int32_t>(c));
    return within;
}

const TQLMFromListPlan::TTuples& TQLMFromListPlan::JoinGroup(const TQLMNumberSet& group,
                                                             int32_t tables) {
    const TQLMNumberSet conditions = ConditionsWithin(group, tables);
    // Filled below; a failure on the way ends the plan.
    const auto [known, added] = groups_.try_emplace({group, conditions});
    if (!added)
        return known->second;
    // The group's table with the fewest rows starts, its rows filtered by the conditions on it
    // alone.
    const int32_t start = SmallestOf(group);
    const std::vector<size_t> startConditions = CompletedConditions(conditions, {}, start);
    const size_t width = tables_.size();
    TTuples tuples;
    // Room for every row of the start table; kept indexes the next free tuple, so a failing row's
    // slot is reused by the next row and the unused tail is cut off.
    tuples.cells.assign(static_cast<size_t>(tables_[static_cast<size_t>(start)].rows) * width, -1);
    size_t kept = 0;
    for (int32_t row = 0; row < tables_[static_cast<size_t>(start)].rows; ++row) {
        int32_t* tuple = tuples.cells.data() + kept * width;
        tuple[start] = row;
        if (Meets(tuple, startConditions))
            ++kept;
        else
            tuple[start] = -1;
    }
    tuples.cells.resize(kept * width);
    TQLMNumberSet joined = TQLMNumberSet::Of(start);
    // Stops once no tuple remains; a group left not fully joined keeps no tuples.
    while (joined != group && !tuples.cells.empty()) {
        const int32_t table = NextTable(group, joined, conditions);
        tuples = JoinTable(tuples, joined, table, conditions);
        joined.Add(table);
    }
    if (joined != group)
        tuples.cells.clear();
    // Fills the cache entry inserted above and returns it by reference.
    return known->second = std::move(tuples);
}

// Joins the group as JoinGroup does, but after each step blanks the rows of tables that `of`
// leaves out and that no later step can read, then keeps each distinct tuple once. Each result
// lists the rows of the group's tables in `of`, in table order.
std::set<std::vector<int32_t>> TQLMFromListPlan::ProjectedGroup(const TQLMNumberSet& group,
                                                                int32_t tables,
                                                                const TQLMNumberSet& of) const {
    const TQLMNumberSet conditions = ConditionsWithin(group, tables);
    const std::vector<TQLMNumberSet> partners = Partners(group, tables, conditions);
    const size_t width = tables_.size();
    TTuples tuples;
    // One tuple with every table unset starts the join, so the first JoinTable takes every row of
    // the first table that meets its own conditions.
    tuples.cells.assign(width, -1);
    TQLMNumberSet joined;
    std::vector<int32_t> tuple(width);
    for (const int32_t table : JoinOrder(group, conditions)) {
        tuples = JoinTable(tuples, joined, table, conditions);
        joined.Add(table);
        if (tuples.cells.empty())
            return {};
        // Rows of tables that nothing still to join reads and that `of`
        // leaves out tell tuples apart no more: such tuples are kept once.
        std::vector<size_t> dropped;
        // partners[t] within joined means every link and condition touching t has been used, so no
        // later step reads t's row.
        for (int32_t t = 0; t < tables; ++t)
            if (joined.Has(t) && !of.Has(t) && partners[static_cast<size_t>(t)].Within(joined))
                dropped.push_back(static_cast<size_t>(t));
        std::set<std::vector<int32_t>> kept;
        TTuples cut;
        for (size_t t = 0; t < tuples.Count(width); ++t) {
            TQLMInterrupt::Check();
            std::copy_n(tuples.cells.begin() + static_cast<std::ptrdiff_t>(t * width), width,
                        tuple.begin());
            for (size_t d : dropped)
                tuple[d] = -1;
            if (kept.insert(tuple).second)
                cut.cells.insert(cut.cells.end(), tuple.begin(), tuple.end());
        }
        tuples = std::move(cut);
    }
    std::set<std::vector<int32_t>> distinct;
    for (size_t t = 0; t < tuples.Count(width); ++t) {
        TQLMInterrupt::Check();
        std::vector<int32_t> rows;
        for (int32_t table = 0; table < tables; ++table)
            if (group.Has(table) && of.Has(table))
                rows.push_back(tuples.cells[t * width + static_cast<size_t>(table)]);
        distinct.insert(std::move(rows));
    }
    return distinct;
}

// For each table, the tables that a link or an in-play condition of the group ties it to; a
// condition's tables include the table itself.
std::vector<TQLMNumberSet> TQLMFromListPlan::Partners(const TQLMNumberSet& group, int32_t tables,
                                                      const TQLMNumberSet& conditions) const {
    std::vector<TQLMNumberSet> partners(tables_.size());
    for (const TLink& link : links_)
        if (group.Has(link.table) && group.Has(link.otherTable)) {
            partners[static_cast<size_t>(link.table)].Add(link.otherTable);
            partners[static_cast<size_t>(link.otherTable)].Add(link.table);
        }
    for (size_t c = 0; c < conditions_.size(); ++c)
        if (conditions.Has(static_cast<int32_t>(c)))
            for (int32_t t = 0; t < tables; ++t)
                if (conditions_[c].tables.Has(t))
                    partners[static_cast<size_t>(t)] |= conditions_[c].tables;
    return partners;
}

// The conditions that become testable when table joins: they include table and all their tables
// are then joined, so each is tested at the step that joins its last table.
std::vector<size_t> TQLMFromListPlan::CompletedConditions(const TQLMNumberSet& conditions,
                                                          TQLMNumberSet joined,
                                                          int32_t table) const {
    joined.Add(table);
    std::vector<size_t> completed;
    for (size_t c = 0; c < conditions_.size(); ++c)
        if (conditions.Has(static_cast<int32_t>(c)) && conditions_[c].tables.Has(table) &&
            conditions_[c].tables.Within(joined))
            completed.push_back(c);
    return completed;
}

bool TQLMFromListPlan::Meets(const int32_t* tuple, const std::vector<size_t>& conditions) const {
    for (size_t c : conditions) {
        // conditionTests_ counts every test made, across all joins of the plan.
        ++conditionTests_;
        if (!conditions_[c].holds(tuple))
            return false;
    }
    return true;
}

// The smallest table linked to the joined ones by a key, else by an
// equality of values, so that no step pairs rows that no equality links;
// else the smallest that a condition pairs with them.
int32_t TQLMFromListPlan::NextTable(const TQLMNumberSet& group, const TQLMNumberSet& joined,
                                    const TQLMNumberSet& conditions) const {
    // First choice: an unjoined table of the group that a key links to a joined one, fewest rows
    // winning; each link is tried in both directions.
    int32_t next = -1;
    for (const TLink& link : links_)
        for (const auto& [table, other] :
             {std::pair{link.table, link.otherTable}, std::pair{link.otherTable, link.table}}) {
            if (!group.Has(table) || joined.Has(table) || !joined.Has(other))
                continue;
            if (next < 0 ||
                tables_[static_cast<size_t>(table)].rows < tables_[static_cast<size_t>(next)].rows)
                next = table;
        }
    // Equalities of values link as keys do.
    int32_t byValue = -1;
    // Only when no key link exists.
    for (size_t c = 0; next < 0 && c < conditions_.size(); ++c) {
        const TCondition& condition = conditions_[c];
        if (!condition.equality || !conditions.Has(static_cast<int32_t>(c)) ||
            !condition.tables.Intersects(joined))
            continue;
        const int32_t table = SmallestOf(condition.tables.Without(joined));
        if (table >= 0 && group.Has(table) &&
            (byValue < 0 ||
             tables_[static_cast<size_t>(table)].rows < tables_[static_cast<size_t>(byValue)].rows))
            byValue = table;
    }
    next = next < 0 ? byValue : next;
    // Next, the first in-play condition touching the joined tables that still has an unjoined
    // table; one whose tables are all joined gives -1 and the search goes on.
    for (size_t c = 0; next < 0 && c < conditions_.size(); ++c)
        if (conditions.Has(static_cast<int32_t>(c)) && conditions_[c].tables.Intersects(joined))
            next = SmallestOf(conditions_[c].tables.Without(joined));
    // Last, the smallest unjoined table, whose rows pair with every tuple.
    return next < 0 ? SmallestOf(group.Without(joined)) : next;
}

// The table of the set with the fewest rows, the lowest number on ties; -1 for an empty set.
int32_t TQLMFromListPlan::SmallestOf(const TQLMNumberSet& tables) const {
    int32_t smallest = -1;
    for (int32_t t = 0; t < static_cast<int32_t>(tables_.size()); ++t)
        if (tables.Has(t) && (smallest < 0 || tables_[static_cast<size_t>(t)].rows <
                                                  tables_[static_cast<size_t>(smallest)].rows))
            smallest = t;
    return smallest;
}

// For each link between table and a joined table: table's key column, paired with the joined table
// and its key column, whichever side of the link table is on.
std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>>
TQLMFromListPlan::Equalities(int32_t table, const TQLMNumberSet& joined) const {
    std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> equalities;
    for (const TLink& link : links_) {
        if (link.table == table && joined.Has(link.otherTable))
            equalities.push_back({link.column, {link.otherTable, link.otherColumn}});
        else if (link.otherTable == table && joined.Has(link.table))
            equalities.push_back({link.otherColumn, {link.table, link.column}});
    }
    return equalities;
}

// Extends each tuple by each row of table that its key finds, keeping those that meet the
// conditions the table completes; tuples keep their order and, within one tuple, the rows come in
// table order.
TQLMFromListPlan::TTuples TQLMFromListPlan::JoinTable(const TTuples& tuples,
                                                      const TQLMNumberSet& joined, int32_t table,
                                                      const TQLMNumberSet& conditions) const {
    TRowsByKey rows(*this, table, Equalities(table, joined));
    const size_t width = tables_.size();
    const std::vector<size_t> completed = CompletedConditions(conditions, joined, table);
    TTuples joinedTuples;
    // Mostly a tuple finds one row of the table.
    joinedTuples.cells.reserve(tuples.cells.size());
    const size_t count = tuples.Count(width);
    for (size_t t = 0; t < count; ++t) {
        TQLMInterrupt::Check();
        const int32_t* tuple = tuples.cells.data() + t * width;
        for (int32_t row = rows.First(tuple); row >= 0; row = rows.Next(row)) {
            // The tuple with the row of the table, when it meets the
            // conditions the table completes.
            const size_t at = joinedTuples.cells.size();
            // Appended first and cut back when a condition fails, so the conditions see the
            // complete tuple.
            joinedTuples.cells.resize(at + width);
            int32_t* added = joinedTuples.cells.data() + at;
            std::copy_n(tuples.cells.data() + t * width, width, added);
            added[table] = row;
            if (!completed.empty() && !Meets(added, completed))
                joinedTuples.cells.resize(at);
        }
    }
    return joinedTuples;
}

// ---------------------------------------------------------------- the rows

TQLMFromListPlan::TTuples TQLMFromListPlan::CombinedRows() {
    // Cross product of the groups' joined tuples: each group fills only its own tables' slots, so
    // starting from one tuple with none set, each combination ends with all tables set. Example:
    // groups of 2 and 3 tuples give 6. A group with no tuples leaves none.
    const size_t width = tables_.size();
    TTuples rows;
    rows.cells.assign(width, -1);
    for (const TQLMNumberSet& group : LinkedGroups(static_cast<int32_t>(width))) {
        const TTuples& tuples = JoinGroup(group, static_cast<int32_t>(width));
        const size_t count = tuples.Count(width);
        TTuples combined;
        combined.cells.reserve(rows.cells.size() * count);
        for (size_t r = 0; r < rows.Count(width); ++r)
            for (size_t t = 0; t < count; ++t) {
                TQLMInterrupt::Check();
                const int32_t* tuple = tuples.cells.data() + t * width;
                combined.cells.insert(combined.cells.end(), rows.cells.begin() + r * width,
                                      rows.cells.begin() + (r + 1) * width);
                int32_t* row = combined.cells.data() + combined.cells.size() - width;
                for (size_t c = 0; c < width; ++c)
                    if (tuple[c] >= 0)
                        row[c] = tuple[c];
            }
        rows = std::move(combined);
    }
    return rows;
}

// Rows that one search finds have the key the other side of the step looks
// up; each key is searched for once.
bool TQLMFromListPlan::RankSearchedRows(const TTuples& rows, int32_t step, int32_t inner,
                                        const TSearchOrder& searchOrder,
                                        std::vector<int32_t>& rank) const {
    // The key columns of inner that the links of step use: the link's own column when inner is
    // step, its other column otherwise.
    std::vector<const std::vector<int32_t>*> keys;
    for (const TLink& link : links_)
        if (link.table == step)
            keys.push_back(
                &tables_[static_cast<size_t>(inner)]
                     .keys[static_cast<size_t>(inner == step ? link.column : link.otherColumn)]);
    const auto rowsOfTable = static_cast<size_t>(tables_[static_cast<size_t>(inner)].rows);
    const size_t width = tables_.size();
    // The rows the joined rows hold, each with the first joined row that
    // holds it.
    constexpr size_t kNone = std::numeric_limits<size_t>::max();
    // Per row of inner, the first joined row holding it; that tuple is the one handed to
    // searchOrder for the row's key.
    std::vector<size_t> holder(rowsOfTable, kNone);
    std::vector<int32_t> present;
    for (size_t r = 0; r < rows.Count(width); ++r) {
        TQLMInterrupt::Check();
        const int32_t row = rows.cells[r * width + static_cast<size_t>(inner)];
        if (holder[static_cast<size_t>(row)] == kNone) {
            holder[static_cast<size_t>(row)] = r;
            present.push_back(row);
        }
    }
    // Compares two rows of inner over those keys in turn, giving -1, 0 or 1.
    const auto keyOrder = [&keys](int32_t a, int32_t b) {
        for (const std::vector<int32_t>* key : keys)
            if ((*key)[static_cast<size_t>(a)] != (*key)[static_cast<size_t>(b)])
                return (*key)[static_cast<size_t>(a)] < (*key)[static_cast<size_t>(b)] ? -1 : 1;
        return 0;
    };
    // Rows sort by key, then by row number, so rows sharing a key lie together.
    std::sort(present.begin(), present.end(), [&](int32_t a, int32_t b) {
        const int order = keyOrder(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    rank.assign(rowsOfTable, 0);
    for (size_t begin = 0, end = 0; begin < present.size(); begin = end) {
        for (end = begin + 1; end < present.size() && keyOrder(present[begin], present[end]) == 0;)
            ++end;
        // A row alone in its key needs no ordering and keeps rank 0.
        if (end - begin < 2)
            continue;
        std::vector<int32_t> keyRows(present.begin() + static_cast<std::ptrdiff_t>(begin),
                                     present.begin() + static_cast<std::ptrdiff_t>(end));
        const size_t tuple = holder[static_cast<size_t>(keyRows.front())];
        // searchOrder gets inner, one tuple holding the key's rows and the rows themselves. A
        // false return ends the ranking; otherwise each row's rank is its place in keyRows after
        // the call.
        if (!searchOrder(inner, rows.cells.data() + tuple * width, keyRows))
            return false;
        for (size_t i = 0; i < keyRows.size(); ++i)
            rank[static_cast<size_t>(keyRows[i])] = static_cast<int32_t>(i);
    }
    return true;
}

// Joined rows whose other tables stand on the same rows have the values
// the search takes; each such set of rows is searched for once.
bool TQLMFromListPlan::RankSearchedTuples(const TTuples& rows, int32_t inner,
                                          const TSearchOrder& searchOrder,
                                          std::vector<int32_t>& rank) const {
    const size_t width = tables_.size();
    const TQLMNumberSet& reads = tables_[static_cast<size_t>(inner)].searchReads;
    // Joined rows grouped by the rows they hold of the tables that the search reads; std::map
    // orders the groups by those rows.
    std::map<std::vector<int32_t>, std::vector<size_t>> searches;
    for (size_t r = 0; r < rows.Count(width); ++r) {
        TQLMInterrupt::Check();
        std::vector<int32_t> read;
        for (size_t t = 0; t < width; ++t)
            if (reads.Has(static_cast<int32_t>(t)))
                read.push_back(rows.cells[r * width + t]);
        searches[std::move(read)].push_back(r);
    }
    rank.assign(rows.Count(width), 0);
    // place marks rows already found in the current search, then holds their ranks; it goes back
    // to -1 after each search.
    std::vector<int32_t> place(static_cast<size_t>(tables_[static_cast<size_t>(inner)].rows), -1);
    for (const auto& [read, tuples] : searches) {
        std::vector<int32_t> found;
        for (size_t r : tuples) {
            const int32_t row = rows.cells[r * width + static_cast<size_t>(inner)];
            if (place[static_cast<size_t>(row)] < 0) {
                place[static_cast<size_t>(row)] = 0;
                found.push_back(row);
            }
        }
        // Only a search that finds two or more distinct rows needs ordering.
        if (found.size() > 1 &&
            !searchOrder(inner, rows.cells.data() + tuples.front() * width, found))
            return false;
        for (size_t i = 0; i < found.size(); ++i)
            place[static_cast<size_t>(found[i])] = static_cast<int32_t>(i);
        for (size_t r : tuples)
            rank[r] =
                place[static_cast<size_t>(rows.cells[r * width + static_cast<size_t>(inner)])];
        for (int32_t row : found)
            place[static_cast<size_t>(row)] = -1;
    }
    return true;
}

// The tuples' numbers, sorted table by table in the leading order by the
// rows' places in their tables, or in their keys' searches.
std::vector<size_t>
TQLMFromListPlan::SortedTuples(const TTuples& rows, const std::vector<int32_t>& order,
                               const std::vector<std::vector<int32_t>>& ranks,
                               const std::vector<std::vector<int32_t>>& tupleRanks) const {
    const size_t width = tables_.size();
    std::vector<size_t> sorted(rows.Count(width));
    std::iota(sorted.begin(), sorted.end(), size_t{0});
    // Compares tuples table by table in the written order; std::sort keeps no particular order
    // among tuples that compare equal.
    const auto sortBy = [&](auto place) {
        std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
            TQLMInterrupt::Check();
            for (int32_t table : order) {
                const int32_t x = place(a, table);
                const int32_t y = place(b, table);
                if (x != y)
                    return x < y;
            }
            return false;
        });
    };
    const auto row = [&](size_t r, int32_t table) {
        return rows.cells[r * width + static_cast<size_t>(table)];
    };
    const auto none = [](const auto& rank) { return rank.empty(); };
    // With no ranks at all, tuples sort by row numbers: order 1, 0, 2 sorts by table 1's row, then
    // table 0's, then table 2's.
    if (std::all_of(ranks.begin(), ranks.end(), none) &&
        std::all_of(tupleRanks.begin(), tupleRanks.end(), none))
        sortBy(row);
    else
        sortBy([&](size_t r, int32_t table) {
            // A table's search rank takes the place of its row number: a per-tuple rank comes
            // first, then a per-row rank.
            const std::vector<int32_t>& ofTuple = tupleRanks[static_cast<size_t>(table)];
            if (!ofTuple.empty())
                return ofTuple[r];
            const std::vector<int32_t>& rank = ranks[static_cast<size_t>(table)];
            return rank.empty() ? row(r, table) : rank[static_cast<size_t>(row(r, table))];
        });
    return sorted;
}

bool TQLMFromListPlan::OrderedRows(const TSearchOrder& searchOrder,
                                   std::vector<std::vector<int32_t>>& ordered) {
    std::vector<char> leads;
    const std::vector<int32_t> order = WrittenOrder(leads);
    const size_t width = tables_.size();
    const TTuples rows = CombinedRows();
    // Per table searched through an index, its rows' places among the rows
    // of their key, or its joined rows' places among those of their search;
    // none for a table read in its own order.
    std::vector<std::vector<int32_t>> ranks(width);
    std::vector<std::vector<int32_t>> tupleRanks(width);
    for (int32_t k = 1; k < static_cast<int32_t>(width); ++k) {
        // The table searched at step k: k itself when it follows, table 0 when table 1 leads, none
        // when a later table leads.
        const int32_t inner = leads[static_cast<size_t>(k)] == 0 ? k : k == 1 ? 0 : -1;
        if (inner < 0 || !tables_[static_cast<size_t>(inner)].searchedByIndex)
            continue;
        const bool ranked =
            tables_[static_cast<size_t>(inner)].searchReads.Empty()
                ? RankSearchedRows(rows, k, inner, searchOrder, ranks[static_cast<size_t>(inner)])
                : RankSearchedTuples(rows, inner, searchOrder,
                                     tupleRanks[static_cast<size_t>(inner)]);
        // A failed search order returns false and leaves ordered as it was.
        if (!ranked)
            return false;
    }
    const std::vector<size_t> sorted = SortedTuples(rows, order, ranks, tupleRanks);
    ordered.clear();
    ordered.reserve(sorted.size());
    for (size_t r : sorted) {
        TQLMInterrupt::Check();
        ordered.emplace_back(rows.cells.begin() + static_cast<std::ptrdiff_t>(r * width),
                             rows.cells.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
    }
    return true;
}
