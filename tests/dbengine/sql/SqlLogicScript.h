#pragma once

// The records of a sqllogictest script, and the constructs of the scripts
// that our dialect does not have: a record using one is skipped, for the
// reason given.

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace sqllogic {

struct TRecord {
    enum TKind { rkStatement, rkQuery } Kind = rkStatement;
    bool ExpectError = false;
    std::string Types; // one of I, T, R per column
    std::string Sort;  // nosort, rowsort, valuesort
    std::string Sql;
    std::vector<std::string> Expected;
    int Line = 0;
};

inline std::vector<TRecord> ReadScript(const std::string& path) {
    std::ifstream in(path);
    std::vector<TRecord> records;
    std::string line;
    int number = 0;
    bool skipNext = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "onlyif") { // written for one other engine
            skipNext = true;
            continue;
        }
        if (word == "skipif" || word == "hash-threshold")
            continue;
        if (word == "halt")
            break;
        TRecord record;
        record.Line = number;
        if (word == "statement") {
            std::string outcome;
            words >> outcome;
            record.ExpectError = outcome == "error";
        } else if (word == "query") {
            record.Kind = TRecord::rkQuery;
            words >> record.Types >> record.Sort;
        } else {
            continue;
        }
        bool inResult = false;
        while (std::getline(in, line) && !line.empty()) {
            ++number;
            if (line == "----") {
                inResult = true;
                continue;
            }
            if (inResult)
                record.Expected.push_back(line);
            else
                record.Sql += (record.Sql.empty() ? "" : "\n") + line;
        }
        ++number;
        if (!skipNext)
            records.push_back(std::move(record));
        skipNext = false;
    }
    return records;
}

// Constructs of the scripts that our dialect does not have, with why.
inline const std::pair<const char*, const char*> kSkipped[] = {
    {R"(\bCASE\b)", "no CASE expressions"},
    {R"(%)", "no % operator"},
    {R"(!=)", "no != operator (<> only)"},
    {R"(\bLIMIT\b)", "no LIMIT (TOP instead)"},
    {R"(\b(abs|coalesce|ifnull|nullif)\s*\()", "no such function"},
    {R"(\bCREATE\s+VIEW\b|\bDROP\s+VIEW\b)", "no views"},
    {R"(\bREINDEX\b)", "no REINDEX"},
    {R"(\bCAST\s*\(.*\bAS\s+\w+\s*\()", "no sizes in CAST"},
    {R"(\(\s*SELECT\b.*\bFROM\s+\w+\s+AS\s+\w+\s+WHERE\b.*\b\w+\.\w+)", "correlated subqueries"},
    {R"(^\s*\(?\s*SELECT[^()]*\bFROM\s+\w+\s+AS\b)", "tables named with AS inside statements"},
    {R"(\bIS\s+NOT\s+NULL\b.*\bIS\b)", "SQLite's IS comparisons"},
    {R"(\bORDER\s+BY\b[^;]*\b(\+|-|\*)\b)", "ORDER BY of an expression"},
    {R"(\bWHERE\s+\w+\s+IN\s*\(\s*\))", "empty IN lists"},
};

inline const char* SkipReason(std::string sql) {
    // Made once: making a pattern costs more than a search with it.
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> made;
        for (const auto& [pattern, reason] : kSkipped)
            made.emplace_back(pattern, std::regex::icase);
        return made;
    }();
    std::replace(sql.begin(), sql.end(), '\n', ' ');
    for (size_t i = 0; i < patterns.size(); ++i)
        if (std::regex_search(sql, patterns[i]))
            return kSkipped[i].second;
    return nullptr;
}

} // namespace sqllogic
