#pragma once

#include "dbengine/sql/TQLMExprNode.h"

// The text functions: concatenation, UPPER, LOWER, TRIM, LTRIM, RTRIM,
// LENGTH, POS (POSITION) and SUBSTRING. Arguments that are not text are
// read as plain text; a null text gives null (LENGTH and POS give 0).
class TQLMExprNodeStringFunction : public TQLMExprNode {
public:
    using TQLMExprNode::TQLMExprNode;

    TQLMVariant& GetValue() override;
    // INTEGER for LENGTH and POS, the operand's type for the case and trim
    // functions, otherwise the children's common type.
    int GetDataType() override;
    int32_t GetDataSize() override;

private:
    void Concatenate();
    void ChangeText();
    template <class Text>
    Text ChangedText(Text text) const;
    void Length();
    void Position();
    void Substring();
};
