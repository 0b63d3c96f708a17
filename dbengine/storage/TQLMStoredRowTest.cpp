/*
 * Turns a scan's integer column tests into steps placed on a table's stored row layout. Plan
 * accepts them only when every fixed column keeps one size in the row and in a record buffer, and
 * when each test matches its column. Passes then runs each step against a row's raw bytes.
 */
#include "dbengine/storage/TQLMStoredRowTest.h"

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMFieldDefs.h"

bool TQLMStoredRowTest::FixedSizesAgree(const TQLMFieldDefs& fields) {
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        // Variable-length strings and BLOBs are exempt. Only fixed columns must keep equal sizes.
        if (!IsVarStringBaseFieldType(field.DataType) && !IsBLOBBaseFieldType(field.DataType) &&
            field.FullSize != field.StoredSize)
            return false;
    }
    return true;
}

bool TQLMStoredRowTest::Plan(const std::vector<TQLMColumnTest>& tests, const TQLMFieldDefs& fields,
                             int32_t rowSize) {
    steps_.clear();
    const int32_t count = fields.GetCount();
    if (!FixedSizesAgree(fields))
        return false;
    for (const TQLMColumnTest& test : tests) {
        if (test.Column < 0 || test.Column >= count)
            return false;
        const TQLMFieldDef& field = *fields.GetFieldDef(test.Column);
        const int32_t width = TQLMColumnTest::IntegerWidth(field.DataType);
        // A width of 0 means the type is not an integer a step can load. The null bitmap takes the
        // first (count + 7) / 8 bytes, which is 2 for 10 columns, so a value must start at or past
        // that and end within rowSize.
        if (width == 0 || field.DataType != test.DataType || field.FullSize != test.Size ||
            field.BufferOffset != test.BufferOffset || field.StoredOffset < (count + 7) / 8 ||
            field.StoredOffset + width > rowSize) {
            steps_.clear();
            return false;
        }
        TStep step;
        // Each column has one bit in the bitmap: column 10 is bit 2 of byte 1, mask 0x04.
        step.NullByte = test.Column / 8;
        step.NullMask = static_cast<uint8_t>(1u << (test.Column % 8));
        step.NullPasses = test.NullPasses;
        step.DataType = field.DataType;
        step.Passing = test.Passing;
        step.Offset = field.StoredOffset;
        step.Constant = test.Constant;
        steps_.push_back(step);
    }
    return true;
}
