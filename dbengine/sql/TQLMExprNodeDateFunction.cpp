/*
 * GetValue chooses the work by operator. The clock functions store Now as a date-time, a date or a
 * time; TODATE parses the child's text with the compiled formater, and TOSTRING writes the child's
 * date-time with it. The result's type is chosen on each call, so TODATE may return a date, a time
 * or a date-time from row to row, while GetDataType reports DATETIME for it.
 */
#include "dbengine/sql/TQLMExprNodeDateFunction.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "platform/os/TClock.h"

#include <cmath>
#include <string>

TQLMExprNodeDateFunction::TQLMExprNodeDateFunction(uint8_t op, std::string_view format,
                                                   std::unique_ptr<TQLMExprNode> argument)
    : TQLMExprNode(op, false, false, std::move(argument)), formater_(format) {}

TQLMVariant& TQLMExprNodeDateFunction::GetValue() {
    switch (op_) {
    case eoNow:
        result_.Clear(bftDateTime);
        result_.SetAsDateTime(Now());
        break;
    case eoCurrentDate:
        result_.Clear(bftDate);
        result_.SetAsDate(Now());
        break;
    case eoCurrentTime:
        result_.Clear(bftTime);
        result_.SetAsTime(Now());
        break;
    case eoToDate:
        ToDate();
        break;
    case eoToString:
        ToString();
        break;
    default:
        throw EQLMException::CreateFmt(30397, "Unknown operator: '%s'", {ExprOperatorName(op_)});
    }
    return result_;
}

// A value without a date part is a time (unless it is zero, which is the
// first calendar day), one without a time part a date.
void TQLMExprNodeDateFunction::ToDate() {
    const TQLMVariant& text = Child(0)->GetValue();
    if (text.IsNull()) {
        result_.Clear(bftDateTime);
        return;
    }
    // For example, a parsed 0.5 has a whole part of 0 and becomes a time, 2.0 has no fraction and
    // becomes a date, 2.5 becomes a date-time, and 0 becomes a date.
    const TDateTime value = formater_.Parse(text.GetAsString());
    double days = 0;
    const double time = std::modf(value, &days);
    if (value != 0 && days == 0) {
        result_.Clear(bftTime);
        result_.SetAsTime(value);
    } else if (time == 0) {
        result_.Clear(bftDate);
        result_.SetAsDate(value);
    } else {
        result_.Clear(bftDateTime);
        result_.SetAsDateTime(value);
    }
}

void TQLMExprNodeDateFunction::ToString() {
    const TQLMVariant& value = Child(0)->GetValue();
    // A null argument, or a format that writes nothing, leaves a null string.
    result_.Clear(bftString);
    if (value.IsNull())
        return;
    std::string text;
    formater_.Format(text, value.GetAsDateTime());
    if (!text.empty())
        result_.SetAsString(text);
}

int TQLMExprNodeDateFunction::GetDataType() {
    return op_ == eoToString ? aftString : aftDateTime;
}

int32_t TQLMExprNodeDateFunction::GetDataSize() {
    return op_ == eoToString ? formater_.GetMaxLength() : 0;
}
