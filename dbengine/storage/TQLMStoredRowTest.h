#pragma once

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMColumnTest.h"

#include <cstdint>
#include <vector>

class TQLMFieldDefs;

// A scan's column tests applied to a table's stored rows: the tests are
// placed on the table's layout once, then each row is tested from its
// stored bytes (the null bitmap first, every fixed column at its stored
// offset) without building its values.
class TQLMStoredRowTest {
public:
    // False, leaving no plan, when a test's column is not the table's column
    // of that number as the expression reads it, when a fixed column of the
    // table keeps another size in the row than in a record buffer (the read
    // of any such row fails, which a test must not hide), or when a test
    // would read past `rowSize` bytes.
    bool Plan(const std::vector<TQLMColumnTest>& tests, const TQLMFieldDefs& fields,
              int32_t rowSize);
    // Whether the row whose stored bytes start at `row` passes every test.
    // In line: a scan asks it for every stored row.
    bool Passes(const uint8_t* row) const {
        for (const TStep& step : steps_)
            if (!StepPasses(step, row))
                return false;
        return true;
    }

private:
    struct TStep {
        int32_t NullByte = 0;
        uint8_t NullMask = 0;
        bool NullPasses = false;
        uint8_t DataType = 0;
        uint8_t Passing = 0;
        int32_t Offset = 0;
        int64_t Constant = 0;
    };
    static bool FixedSizesAgree(const TQLMFieldDefs& fields);
    static bool StepPasses(const TStep& step, const uint8_t* row) {
        if (row[step.NullByte] & step.NullMask)
            return step.NullPasses;
        const int64_t value = LoadStoredInteger(step.DataType, row + step.Offset);
        const uint8_t outcome = value < step.Constant   ? TQLMColumnTest::toLess
                                : value > step.Constant ? TQLMColumnTest::toGreater
                                                        : TQLMColumnTest::toEqual;
        return (outcome & step.Passing) != 0;
    }

    std::vector<TStep> steps_;
};
