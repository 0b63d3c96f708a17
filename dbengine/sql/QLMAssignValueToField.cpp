#include "dbengine/sql/QLMAssignValueToField.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMVariant.h"
#include "platform/data/TBlobStream.h"
#include "platform/data/TField.h"

#include <string>

namespace {

// `dataSet` is the field's own when known, else null.
void Assign(const TQLMVariant* value, TField& field, TQLMDataSet* dataSet) {
    if (value == nullptr)
        throw EQLMException(30359, "Value is Null");
    if (value->IsNull()) {
        field.Clear();
        return;
    }
    switch (field.DataType()) {
    case ftDate:
        field.SetAsDateTime(value->GetAsDate());
        return;
    case ftTime:
        field.SetAsDateTime(value->GetAsTime());
        return;
    case ftDateTime:
        field.SetAsDateTime(value->GetAsDateTime());
        return;
    case ftBlob:
    case ftGraphic: {
        auto stream = field.DataSet()->CreateBlobStream(field, bmWrite);
        if (value->DataSize() > 0)
            stream->Write(value->Data(), static_cast<size_t>(value->DataSize()));
        stream->Commit();
        return;
    }
    case ftMemo:
    case ftFmtMemo:
        if (value->DataSize() > 1)
            field.SetAsString(value->GetAsString());
        else
            field.Clear();
        return;
    case ftLargeint:
        field.SetAsLargeInt(value->GetAsLargeInt());
        return;
    default:
        break;
    }
    if (dataSet == nullptr)
        dataSet = dynamic_cast<TQLMDataSet*>(field.DataSet());
    if (dataSet == nullptr)
        throw EQLMException(30360, "Nil pointer occured");
    if (!dataSet->WriteInsertedValue(*value, field.FieldNo() - 1))
        dataSet->SetFieldValue(*value, field.FieldNo() - 1, false);
}

} // namespace

void AssignValueToField(const TQLMVariant* value, TField& field) {
    Assign(value, field, nullptr);
}

void AssignValueToField(const TQLMVariant* value, TField& field, TQLMDataSet& dataSet) {
    Assign(value, field, &dataSet);
}
