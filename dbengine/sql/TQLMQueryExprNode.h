#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMSQLSelect;

// A node of a query expression: a single SELECT, or a set operation over
// two query expressions.
class TQLMQueryExprNode {
public:
    enum TKind : uint8_t { qekSelect = 0, qekUnion = 1, qekExcept = 2, qekIntersect = 3 };

    TQLMQueryExprNode();
    ~TQLMQueryExprNode();

    TKind Kind = qekSelect;
    std::unique_ptr<TQLMQueryExprNode> Left;
    std::unique_ptr<TQLMQueryExprNode> Right;
    bool All = false;
    bool Corresponding = false;
    std::vector<std::string> CorrespondingBy;
    std::unique_ptr<TQLMSQLSelect> Select; // kind qekSelect
};
