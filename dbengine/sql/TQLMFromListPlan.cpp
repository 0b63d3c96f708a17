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

int32_t TQLMFromListPlan::AddKeyColumn(int32_t table, std::vector<std::string> keys) {
    std::vector<std::vector<std::string>>& columns = tables_[static_cast<size_t>(table)].keys;
    columns.push_back(std::move(keys));
    return static_cast<int32_t>(columns.size()) - 1;
}

void TQLMFromListPlan::AddLink(int32_t table, int32_t keyColumn, int32_t earlierTable,
                               int32_t earlierKeyColumn) {
    links_.push_back({table, keyColumn, earlierTable, earlierKeyColumn});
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
        rows = SaturatingProduct(rows, static_cast<int64_t>(JoinGroup(group).size()));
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

const TQLMFromListPlan::TTuples& TQLMFromListPlan::JoinGroup(TMask group) {
    if (const auto known = groups_.find(group); known != groups_.end())
        return known->second;
    int32_t start = -1;
    for (int32_t t = 0; t < static_cast<int32_t>(tables_.size()); ++t)
        if (Has(group, t) && (start < 0 || tables_[static_cast<size_t>(t)].rows <
                                               tables_[static_cast<size_t>(start)].rows))
            start = t;
    TTuples tuples;
    for (int32_t row = 0; row < tables_[static_cast<size_t>(start)].rows; ++row) {
        tuples.emplace_back(tables_.size(), -1);
        tuples.back()[static_cast<size_t>(start)] = row;
    }
    TMask joined = Bit(start);
    while (joined != group && !tuples.empty()) {
        const int32_t table = NextTable(group, joined);
        tuples = JoinTable(tuples, joined, table);
        joined |= Bit(table);
    }
    if (joined != group)
        tuples.clear();
    return groups_[group] = std::move(tuples);
}

// The smallest table linked to the joined ones, so that no step pairs rows
// that no equality links.
int32_t TQLMFromListPlan::NextTable(TMask group, TMask joined) const {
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
    return next;
}

TQLMFromListPlan::TTuples TQLMFromListPlan::JoinTable(const TTuples& tuples, TMask joined,
                                                      int32_t table) const {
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
    std::unordered_map<std::string, std::vector<int32_t>> rowsOfKey;
    std::string key;
    for (int32_t row = 0; row < own.rows; ++row) {
        key.clear();
        bool keyed = true;
        for (const auto& [column, other] : equalities) {
            const std::string& part =
                own.keys[static_cast<size_t>(column)][static_cast<size_t>(row)];
            keyed = keyed && !part.empty();
            key += part;
        }
        if (keyed)
            rowsOfKey[key].push_back(row);
    }
    TTuples joinedTuples;
    for (const std::vector<int32_t>& tuple : tuples) {
        key.clear();
        bool keyed = true;
        for (const auto& [column, other] : equalities) {
            const auto& [otherTable, otherColumn] = other;
            const std::string& part =
                tables_[static_cast<size_t>(otherTable)].keys[static_cast<size_t>(
                    otherColumn)][static_cast<size_t>(tuple[static_cast<size_t>(otherTable)])];
            keyed = keyed && !part.empty();
            key += part;
        }
        const auto rows = keyed ? rowsOfKey.find(key) : rowsOfKey.end();
        if (rows == rowsOfKey.end())
            continue;
        for (int32_t row : rows->second) {
            joinedTuples.push_back(tuple);
            joinedTuples.back()[static_cast<size_t>(table)] = row;
        }
    }
    return joinedTuples;
}

// ---------------------------------------------------------------- the rows

std::vector<std::vector<int32_t>> TQLMFromListPlan::OrderedRows() {
    const std::vector<int32_t> order = WrittenOrder();
    TTuples rows{std::vector<int32_t>(tables_.size(), -1)};
    for (TMask group : LinkedGroups(static_cast<int32_t>(tables_.size()))) {
        const TTuples& tuples = JoinGroup(group);
        TTuples combined;
        combined.reserve(rows.size() * tuples.size());
        for (const std::vector<int32_t>& row : rows)
            for (const std::vector<int32_t>& tuple : tuples) {
                combined.push_back(row);
                for (size_t t = 0; t < tuple.size(); ++t)
                    if (tuple[t] >= 0)
                        combined.back()[t] = tuple[t];
            }
        rows = std::move(combined);
    }
    std::sort(rows.begin(), rows.end(), [&order](const auto& a, const auto& b) {
        for (int32_t table : order) {
            const int32_t x = a[static_cast<size_t>(table)];
            const int32_t y = b[static_cast<size_t>(table)];
            if (x != y)
                return x < y;
        }
        return false;
    });
    return rows;
}
