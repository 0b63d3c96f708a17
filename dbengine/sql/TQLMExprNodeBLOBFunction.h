#pragma once

#include "dbengine/sql/TQLMExprNode.h"

#include <string>

// TOBLOB: a BLOB constant written in the statement as MIME Base64 or
// hexadecimal text. The text is decoded once, when the node is built.
class TQLMExprNodeBLOBFunction : public TQLMExprNode {
public:
    enum TBLOBTextFormat : uint8_t { btfMIME64 = 0, btfHex = 1 };

    // 11344 for text the format refuses; 11343 for a code other than TOBLOB.
    TQLMExprNodeBLOBFunction(uint8_t op, const std::string& text, TBLOBTextFormat format);

    TQLMVariant& GetValue() override { return result_; }
    int GetDataType() override;
    bool RefersOnlyTo(TQLMRelationalOperator*) override { return true; }
};
