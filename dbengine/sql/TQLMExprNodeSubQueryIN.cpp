#include "dbengine/sql/TQLMExprNodeSubQueryIN.h"

#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"
#include "platform/data/TField.h"
#include "platform/data/TVariant.h"

namespace {

// The value as the dataset framework's variant, for a search through the
// dataset (which keeps the cursor's buffers valid).
TVariant ToFrameworkValue(const TQLMVariant& value) {
    if (value.IsNull())
        return TVariant();
    switch (value.DataType()) {
    case bftChar:
    case bftString:
    case bftMemo:
        return TVariant(value.GetAsString());
    case bftWideChar:
    case bftWideString:
    case bftWideMemo:
        return TVariant(TQLMCollation::Narrow(value.GetAsWideString()));
    case bftSingle:
    case bftFloat:
    case bftExtended:
    case bftCurrency:
        return TVariant(value.GetAsDouble());
    case bftDate:
        return TVariant(value.GetAsDate());
    case bftTime:
        return TVariant(value.GetAsTime());
    case bftDateTime:
        return TVariant(value.GetAsDateTime());
    case bftLogical:
        return TVariant(value.GetAsBoolean());
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
        return TVariant(std::string(static_cast<const char*>(value.Data()),
                                    static_cast<size_t>(value.DataSize())));
    default:
        return TVariant(static_cast<long long>(value.GetAsLargeInt()));
    }
}

} // namespace

TQLMVariant& TQLMExprNodeSubQueryIN::GetValue() {
    if (ChildCount() == 0)
        throw EQLMException(10850, "Error parsing subquery with IN - no argumnet passed");
    if (!done_) {
        OpenQuery();
        done_ = true;
    }
    const TQLMVariant& value = Child(0)->GetValue();
    bool found = false;
    if (!Query().IsEmpty())
        found = Query().Locate(Query().Fields(0).FieldName(), {ToFrameworkValue(value)});
    result_.Clear(bftLogical);
    result_.SetAsBoolean(found != Negated());
    return result_;
}

int TQLMExprNodeSubQueryIN::GetDataType() {
    return aftBoolean;
}
