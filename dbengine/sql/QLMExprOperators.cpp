/*
 * Maps expression operator codes to the text that error messages print.
 */
#include "dbengine/sql/QLMExprOperators.h"

std::string ExprOperatorName(int op) {
    switch (op) {
    // Comparisons and logical operators print as SQL writes them; eoNegate prints as "-".
    case eoEqual:
        return "=";
    case eoNotEqual:
        return "<>";
    case eoGreater:
        return ">";
    case eoLess:
        return "<";
    case eoGreaterOrEqual:
        return ">=";
    case eoLessOrEqual:
        return "<=";
    case eoNot:
        return "NOT";
    case eoAnd:
        return "AND";
    case eoOr:
        return "OR";
    case eoLike:
        return "LIKE";
    case eoNotLike:
        return "NOT LIKE";
    case eoIsNull:
        return "IS NULL";
    case eoIsNotNull:
        return "IS NOT NULL";
    case eoAdd:
        return "+";
    case eoNegate:
        return "-";
    case eoMultiply:
        return "*";
    case eoDivide:
        return "/";
    case eoConcat:
        return "||";
    case eoUpper:
        return "UPPER";
    case eoLower:
        return "LOWER";
    case eoTrim:
        return "TRIM";
    case eoLTrim:
        return "LTRIM";
    case eoRTrim:
        return "RTRIM";
    case eoSum:
        return "SUM";
    case eoAvg:
        return "AVG";
    case eoMin:
        return "MIN";
    case eoMax:
        return "MAX";
    case eoCount:
        return "COUNT";
    // COUNT(*) keeps its parentheses to tell it apart from COUNT.
    case eoCountAll:
        return "COUNT(*)";
    // Codes without a case here (eoIn, eoBetween, eoLength, eoCast, eoNow and others) and any
    // value outside the enum give "unknown".
    default:
        return "unknown";
    }
}
