#include "dbengine/sql/QLMAssignValueToField.h"

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMVariant.h"
#include "platform/data/TBlobStream.h"
#include "platform/data/TDataSet.h"
#include "platform/data/TField.h"

#include <string>

namespace {

// A BLOB field of a row being edited takes bytes (not none) as its value
// straight away where a stream would refuse nothing.
bool TakesBytesWithoutStream(const TQLMVariant& value, const TField& field) {
    const TDataSetState state = field.DataSet()->State();
    return QLMShortcuts::On(QLMShortcuts::TShortcut::DirectValues) && value.DataSize() > 0 &&
           (state == dsEdit || state == dsInsert);
}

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
        if (TakesBytesWithoutStream(*value, field)) {
            // What a stream given the bytes hands the field when committed.
            const auto* bytes = static_cast<const char*>(value->Data());
            field.DataSet()->SetFieldValue(field.Index(),
                                           TVariant(std::string(bytes, bytes + value->DataSize())));
            return;
        }
        auto stream = field.DataSet()->CreateBlobStream(field, bmWrite);
        if (value->DataSize() > 0)
            stream->Write(value->Data(), static_cast<size_t>(value->DataSize()));
        stream->Commit();
        return;
    }
    case ftMemo:
    case ftFmtMemo: {
        // A text's size counts its terminator but a memo's does not, so the
        // size does not tell an empty value: its text does.
        const std::string text = value->GetAsString();
        if (text.empty())
            field.Clear();
        else
            field.SetAsString(text);
        return;
    }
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
