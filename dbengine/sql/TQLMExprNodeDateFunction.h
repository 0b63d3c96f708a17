#pragma once

#include "dbengine/sql/TDateFormater.h"
#include "dbengine/sql/TQLMExprNode.h"

#include <memory>
#include <string_view>

// The date and time functions: the current date-time (SYSDATE, NOW,
// CURRENT_TIMESTAMP), CURRENT_DATE, CURRENT_TIME, and TODATE and TOSTRING,
// which read and write text by a format compiled when the statement is
// parsed, so that a bad format fails before any row is read.
class TQLMExprNodeDateFunction : public TQLMExprNode {
public:
    // `format` is used by TODATE and TOSTRING only.
    TQLMExprNodeDateFunction(uint8_t op, std::string_view format,
                             std::unique_ptr<TQLMExprNode> argument = nullptr);

    // The clock is read on every evaluation, so each row sees the time it
    // was evaluated at.
    TQLMVariant& GetValue() override;
    // STRING for TOSTRING, DATETIME for the others.
    int GetDataType() override;
    // The longest text the format writes, for TOSTRING.
    int32_t GetDataSize() override;

private:
    void ToDate();
    void ToString();

    TDateFormater formater_;
};
