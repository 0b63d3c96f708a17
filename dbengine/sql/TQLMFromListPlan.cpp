#include "dbengine/sql/TQLMFromListPlan.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

uint64_t Bit(int32_t table) {
    return uint64_t{1} << table;
}

bool Has(uint64_t mask, int32_t table) {
    return (mask & Bit(table)) != 0;
}

int64_t SaturatingProduct(int64_t a, int64_t b) {
    if (a == 0 || b == 0)
        return 0;
    if (a > std::numeric_limits<int64_t>::max() / b)
        return std::numeric_limits<int64_t>::max();
    return a * b;
}

} // namespace

int32_t TQLMFromListPlan::AddTable(int32_t rows, int64_t weightedCount, TLead lead) {
    TTable table;
    table.rows = rows;
    table.weightedCount = weightedCount;
    table.lead = lead;
    tables_.push_back(std::move(table));
    return static_cast<int32_t>(tables_.size()) - 1;
}

int32_t TQLMFromListPlan::KeyNumber(std::string_view key) {
    return key.empty() ? -1 : keyNumbers_.Number(key);
}

int32_t TQLMFromListPlan::AddKeyColumn(int32_t table, std::vector<int32_t> keys) {
    std::vector<std::vector<int32_t>>& columns = tables_[static_cast<size_t>(table)].keys;
    columns.push_back(std::move(keys));
    return static_cast<int32_t>(columns.size()) - 1;
}

void TQLMFromListPlan::AddLink(int32_t table, int32_t keyColumn, int32_t earlierTable,
                               int32_t earlierKeyColumn) {
    links_.push_back({table, keyColumn, earlierTable, earlierKeyColumn});
    groups_.clear();
}

void TQLMFromListPlan::AddCondition(uint64_t tables, int32_t table, THolds holds) {
    conditions_.push_back({tables, table, std::move(holds)});
    groups_.clear();
}

// ---------------------------------------------------------------- the written order

std::vector<int32_t> TQLMFromListPlan::WrittenOrder() {
    std::vector<int32_t> order{0};
    for (int32_t k = 1; k < static_cast<int32_t>(tables_.size()); ++k) {
        const bool linked = std::any_of(links_.begin(), links_.end(),
                                        [k](const TLink& link) { return link.table == k; });
        const TTable& table = tables_[static_cast<size_t>(k)];
        bool follows = !linked || table.lead == ldTableFollows;
        if (linked && table.lead == ldByCount)
            follows = table.weightedCount >= (k == 1 ? tables_[0].weightedCount : RowsSoFar(k));
        if (follows)
            order.push_back(k);
        else
            order.insert(order.begin(), k);
    }
    return order;
}

int64_t TQLMFromListPlan::RowsSoFar(int32_t tables) {
    int64_t rows = 1;
    for (TMask group : LinkedGroups(tables))
        rows = SaturatingProduct(
            rows, static_cast<int64_t>(JoinGroup(group, tables).Count(tables_.size())));
    return rows;
}

std::vector<TQLMFromListPlan::TMask> TQLMFromListPlan::LinkedGroups(int32_t tables) const {
    std::vector<int32_t> root(static_cast<size_t>(tables));
    std::iota(root.begin(), root.end(), 0);
    const auto find = [&root](int32_t t) {
        while (root[static_cast<size_t>(t)] != t)
            t = root[static_cast<size_t>(t)] =
                root[static_cast<size_t>(root[static_cast<size_t>(t)])];
        return t;
    };
    for (const TLink& link : links_)
        if (link.table < tables)
            root[static_cast<size_t>(find(link.table))] = find(link.otherTable);
    // The tables of a condition are joined together, so that it filters as
    // soon as they are.
    for (const TCondition& condition : conditions_) {
        int32_t first = -1;
        for (int32_t t = 0; condition.table < tables && t < tables; ++t)
            if (Has(condition.tables, t)) {
                if (first < 0)
                    first = t;
                else
                    root[static_cast<size_t>(find(t))] = find(first);
            }
    }
    std::vector<TMask> groups;
    std::vector<int32_t> groupOfRoot(static_cast<size_t>(tables), -1);
    for (int32_t t = 0; t < tables; ++t) {
        int32_t& group = groupOfRoot[static_cast<size_t>(find(t))];
        if (group < 0) {
            group = static_cast<int32_t>(groups.size());
            groups.push_back(0);
        }
        groups[static_cast<size_t>(group)] |= Bit(t);
    }
    return groups;
}

// ---------------------------------------------------------------- joining a group

TQLMFromListPlan::TMask TQLMFromListPlan::ConditionsWithin(TMask group, int32_t tables) const {
    TMask within = 0;
    for (size_t c = 0; c < conditions_.size(); ++c)
        if (conditions_[c].table < tables && (conditions_[c].tables & ~group) == 0)
            within |= TMask{1} << c;
    return within;
}

const TQLMFromListPlan::TTuples& TQLMFromListPlan::JoinGroup(TMask group, int32_t tables) {
    const TMask conditions = ConditionsWithin(group, tables);
    if (const auto known = groups_.find({group, conditions}); known != groups_.end())
        return known->second;
    int32_t start = -1;
    for (int32_t t = 0; t < static_cast<int32_t>(tables_.size()); ++t)
        if (Has(group, t) && (start < 0 || tables_[static_cast<size_t>(t)].rows <
                                               tables_[static_cast<size_t>(start)].rows))
            start = t;
    const size_t width = tables_.size();
    TTuples tuples;
    tuples.cells.assign(static_cast<size_t>(tables_[static_cast<size_t>(start)].rows) * width, -1);
    size_t kept = 0;
    for (int32_t row = 0; row < tables_[static_cast<size_t>(start)].rows; ++row) {
        int32_t* tuple = tuples.cells.data() + kept * width;
        tuple[start] = row;
        if (MeetsNewConditions(tuple, 0, start, conditions))
            ++kept;
        else
            tuple[start] = -1;
    }
    tuples.cells.resize(kept * width);
    TMask joined = Bit(start);
    while (joined != group && !tuples.cells.empty()) {
        const int32_t table = NextTable(group, joined, conditions);
        tuples = JoinTable(tuples, joined, table, conditions);
        joined |= Bit(table);
    }
    if (joined != group)
        tuples.cells.clear();
    return groups_[{group, conditions}] = std::move(tuples);
}

// The conditions that the table completes, on the tuple with its row.
bool TQLMFromListPlan::MeetsNewConditions(const int32_t* tuple, TMask joined, int32_t table,
                                          TMask conditions) const {
    for (size_t c = 0; c < conditions_.size(); ++c) {
        const TCondition& condition = conditions_[c];
        if ((conditions & (TMask{1} << c)) != 0 && Has(condition.tables, table) &&
            (condition.tables & ~(joined | Bit(table))) == 0 && !condition.holds(tuple))
            return false;
    }
    return true;
}

// The smallest table linked to the joined ones, so that no step pairs rows
// that no equality links; else the smallest that a condition pairs with them.
int32_t TQLMFromListPlan::NextTable(TMask group, TMask joined, TMask conditions) const {
    int32_t next = -1;
    for (const TLink& link : links_)
        for (const auto& [table, other] :
             {std::pair{link.table, link.otherTable}, std::pair{link.otherTable, link.table}}) {
            if (!Has(group, table) || Has(joined, table) || !Has(joined, other))
                continue;
            if (next < 0 ||
                tables_[static_cast<size_t>(table)].rows < tables_[static_cast<size_t>(next)].rows)
                next = table;
        }
    for (size_t c = 0; next < 0 && c < conditions_.size(); ++c)
        if ((conditions & (TMask{1} << c)) != 0 && (conditions_[c].tables & joined) != 0)
            next = SmallestOf(conditions_[c].tables & group & ~joined);
    return next < 0 ? SmallestOf(group & ~joined) : next;
}

int32_t TQLMFromListPlan::SmallestOf(TMask tables) const {
    int32_t smallest = -1;
    for (int32_t t = 0; t < static_cast<int32_t>(tables_.size()); ++t)
        if (Has(tables, t) && (smallest < 0 || tables_[static_cast<size_t>(t)].rows <
                                                   tables_[static_cast<size_t>(smallest)].rows))
            smallest = t;
    return smallest;
}

TQLMFromListPlan::TTuples TQLMFromListPlan::JoinTable(const TTuples& tuples, TMask joined,
                                                      int32_t table, TMask conditions) const {
    // Each equality between the table and the joined ones: the table's key
    // column and the joined table's.
    std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> equalities;
    for (const TLink& link : links_) {
        if (link.table == table && Has(joined, link.otherTable))
            equalities.push_back({link.column, {link.otherTable, link.otherColumn}});
        else if (link.otherTable == table && Has(joined, link.table))
            equalities.push_back({link.otherColumn, {link.table, link.column}});
    }
    const TTable& own = tables_[static_cast<size_t>(table)];
    const size_t width = tables_.size();
    TTuples joinedTuples;
    // Appends the tuple with the row of the table when it meets the
    // conditions the table completes.
    const auto append = [&](const int32_t* tuple, int32_t row) {
        const size_t at = joinedTuples.cells.size();
        joinedTuples.cells.resize(at + width);
        int32_t* added = joinedTuples.cells.data() + at;
        std::copy_n(tuple, width, added);
        added[table] = row;
        if (conditions != 0 && !MeetsNewConditions(added, joined, table, conditions))
            joinedTuples.cells.resize(at);
    };
    // Mostly a tuple finds one row of the table.
    joinedTuples.cells.reserve(tuples.cells.size());
    if (equalities.empty()) {
        for (size_t t = 0; t < tuples.Count(width); ++t)
            for (int32_t row = 0; row < own.rows; ++row)
                append(tuples.cells.data() + t * width, row);
        return joinedTuples;
    }
    // A key of one equality is its number; keys of several are numbered as
    // they come. -1: a NULL, or a key the table does not have.
    std::unordered_map<std::string, int32_t> numberOfKeys;
    std::string compound;
    const auto keyOf = [&](auto partOf, bool add) {
        if (equalities.size() == 1)
            return partOf(0);
        compound.clear();
        for (size_t e = 0; e < equalities.size(); ++e) {
            const int32_t part = partOf(e);
            if (part < 0)
                return -1;
            compound.append(reinterpret_cast<const char*>(&part), sizeof part);
        }
        if (add)
            return numberOfKeys.try_emplace(compound, static_cast<int32_t>(numberOfKeys.size()))
                .first->second;
        const auto found = numberOfKeys.find(compound);
        return found == numberOfKeys.end() ? -1 : found->second;
    };
    const size_t keyCount =
        equalities.size() == 1 ? keyNumbers_.Count() : static_cast<size_t>(own.rows);
    // The table's rows of each key, in the table's order: first and next.
    std::vector<int32_t> firstOfKey(keyCount, -1);
    std::vector<int32_t> lastOfKey(keyCount, -1);
    std::vector<int32_t> nextRow(static_cast<size_t>(own.rows), -1);
    for (int32_t row = 0; row < own.rows; ++row) {
        const int32_t key = keyOf(
            [&](size_t e) {
                return own.keys[static_cast<size_t>(equalities[e].first)][static_cast<size_t>(row)];
            },
            true);
        if (key < 0)
            continue;
        int32_t& last = lastOfKey[static_cast<size_t>(key)];
        (last < 0 ? firstOfKey[static_cast<size_t>(key)] : nextRow[static_cast<size_t>(last)]) =
            row;
        last = row;
    }
    const size_t count = tuples.Count(width);
    for (size_t t = 0; t < count; ++t) {
        const int32_t* tuple = tuples.cells.data() + t * width;
        const int32_t key = keyOf(
            [&](size_t e) {
                const auto& [otherTable, otherColumn] = equalities[e].second;
                return tables_[static_cast<size_t>(otherTable)]
                    .keys[static_cast<size_t>(otherColumn)][static_cast<size_t>(tuple[otherTable])];
            },
            false);
        if (key < 0 || static_cast<size_t>(key) >= keyCount)
            continue;
        for (int32_t row = firstOfKey[static_cast<size_t>(key)]; row >= 0;
             row = nextRow[static_cast<size_t>(row)])
            append(tuple, row);
    }
    return joinedTuples;
}

// ---------------------------------------------------------------- the rows

std::vector<std::vector<int32_t>> TQLMFromListPlan::OrderedRows() {
    const std::vector<int32_t> order = WrittenOrder();
    const size_t width = tables_.size();
    TTuples rows;
    rows.cells.assign(width, -1);
    for (TMask group : LinkedGroups(static_cast<int32_t>(width))) {
        const TTuples& tuples = JoinGroup(group, static_cast<int32_t>(width));
        const size_t count = tuples.Count(width);
        TTuples combined;
        combined.cells.reserve(rows.cells.size() * count);
        for (size_t r = 0; r < rows.Count(width); ++r)
            for (size_t t = 0; t < count; ++t) {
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
    std::vector<size_t> sorted(rows.Count(width));
    std::iota(sorted.begin(), sorted.end(), size_t{0});
    std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
        for (int32_t table : order) {
            const int32_t x = rows.cells[a * width + static_cast<size_t>(table)];
            const int32_t y = rows.cells[b * width + static_cast<size_t>(table)];
            if (x != y)
                return x < y;
        }
        return false;
    });
    std::vector<std::vector<int32_t>> ordered;
    ordered.reserve(sorted.size());
    for (size_t r : sorted)
        ordered.emplace_back(rows.cells.begin() + static_cast<std::ptrdiff_t>(r * width),
                             rows.cells.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
    return ordered;
}
