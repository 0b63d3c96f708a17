#pragma once

#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMRelationalOperator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One entry of a FROM list: a table, or a join of two references.
class TQLMTableReference {
public:
    enum TKind : uint8_t { trkTable = 0, trkJoin = 1 };
    using TJoinKind = TQLMRelationalOperator::TJoinKind;

    TKind Kind = trkTable;
    std::string SessionName;
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;
    std::string Password;
    bool InMemory = false;
    bool Natural = false;
    TJoinKind JoinKind = TQLMRelationalOperator::jkCross;
    std::unique_ptr<TQLMTableReference> Left;
    std::unique_ptr<TQLMTableReference> Right;
    std::vector<std::string> UsingColumns;
    std::unique_ptr<TQLMExpression> On;

    // The name columns of this reference are qualified by: the alias, else
    // the table name (empty for a join).
    const std::string& QualifyingName() const noexcept { return Alias.empty() ? TableName : Alias; }
};
