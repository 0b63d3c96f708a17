/*
 * Holds a fixed value as its result, copied at construction or filled by the builder, and reports
 * its type and text size from that value.
 */
#include "dbengine/sql/TQLMExprNodeConst.h"

#include "dbengine/base/QLMFieldTypes.h"

TQLMExprNodeConst::TQLMExprNodeConst(const TQLMVariant& value) : TQLMExprNode(0, false, false) {
    result_.Assign(value, true);
}

int TQLMExprNodeConst::GetDataType() {
    return BaseToAdvancedFieldType(result_.DataType());
}

int32_t TQLMExprNodeConst::GetDataSize() {
    if (result_.IsNull() || !IsStringBaseFieldType(result_.DataType()))
        return 0;
    // For example, wide "ab" takes 6 bytes and gives 4, and plain "ab" takes 3 bytes and gives 2.
    const int32_t terminator = IsWideBaseFieldType(result_.DataType()) ? 2 : 1;
    return result_.DataSize() - terminator;
}
