#pragma once

#include <cstdint>
#include <string>

// Operator codes of expression nodes (one byte in every node).
enum TQLMExprOperator : uint8_t {
    eoNone = 0,
    eoEqual = 1,
    eoNotEqual = 2,
    eoGreater = 3,
    eoLess = 4,
    eoGreaterOrEqual = 5,
    eoLessOrEqual = 6,
    eoNot = 7,
    eoAnd = 8,
    eoOr = 9,
    eoIn = 10,
    eoNotIn = 11,
    eoBetween = 12,
    eoNotBetween = 13,
    eoLike = 14,
    eoNotLike = 15,
    eoIsNull = 16,
    eoIsNotNull = 17,
    eoAdd = 20,
    eoNegate = 21,
    eoMultiply = 22,
    eoDivide = 23,
    eoConcat = 24,
    eoUpper = 25,
    eoLower = 26,
    eoTrim = 27,
    eoLTrim = 28,
    eoRTrim = 29,
    eoLength = 30,
    eoPos = 31,
    eoSubstring = 32,
    eoSum = 33,
    eoAvg = 34,
    eoMin = 35,
    eoMax = 36,
    eoCount = 37,
    eoCountAll = 38,
    eoNow = 39,
    eoCurrentDate = 40,
    eoCurrentTime = 41,
    eoToDate = 42,
    eoToString = 43,
    eoCast = 44,
    eoLastAutoinc = 45,
    eoToBlob = 46,
};

// The operator's name as error messages print it ("unknown" for codes
// that have none).
std::string ExprOperatorName(int op);
