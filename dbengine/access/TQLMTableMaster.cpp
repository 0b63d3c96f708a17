// TQLMTable: master-detail. The detail shows the rows of its current index
// whose first fields equal the master's link fields, as a range of the
// cursor that follows the master's moves.

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "platform/data/EDatabaseError.h"
#include "platform/data/TDataSource.h"
#include "platform/data/TField.h"

#include <algorithm>

namespace {

// Engine key buffers of the range in force (see TQLMTableKeys.cpp).
constexpr int kRangeStart = 3;
constexpr int kRangeEnd = 4;

std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> result;
    std::string name;
    auto flush = [&] {
        const size_t first = name.find_first_not_of(' ');
        if (first != std::string::npos)
            result.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
        name.clear();
    };
    for (const char c : names) {
        if (c == ';')
            flush();
        else
            name += c;
    }
    flush();
    return result;
}

void MarkKeyExclusive(void* buffer, int32_t dataSize, bool exclusive) {
    auto* extras = reinterpret_cast<TQLMKeyExtras*>(static_cast<uint8_t*>(buffer) + dataSize);
    extras->Exclusive = exclusive ? 1 : 0;
}

} // namespace

// ---- the link

void TQLMTable::TMasterLink::ActiveChanged() {
    if (!table_.Active())
        return;
    if (Active())
        table_.MasterChanged();
    else
        table_.MasterDisabled();
}

void TQLMTable::TMasterLink::RecordChanged(TField* field) {
    if (!table_.Active() || DataSet() == nullptr || DataSet()->State() == dsSetKey)
        return;
    if (field != nullptr) {
        // While the master's row is edited only its link fields count.
        const std::vector<TField*> fields = table_.MasterLinkFields();
        if (std::find(fields.begin(), fields.end(), field) == fields.end())
            return;
    }
    table_.MasterChanged();
}

// ---- properties

void TQLMTable::SetMasterSource(TDataSource* source) {
    if (source != nullptr && source->IsLinkedTo(this))
        DatabaseError("Circular datalinks are not allowed", this);
    const bool wasLinked = masterLink_.Active();
    masterLink_.SetDataSource(source);
    // A move between two open masters leaves the link active: follow the
    // new one all the same.
    if (Active() && wasLinked && masterLink_.Active())
        MasterChanged();
}

void TQLMTable::SetMasterFields(const std::string& names) {
    masterFields_ = names;
    if (!Active() || !masterLink_.Active())
        return;
    if (MasterLinkFields().empty())
        MasterDisabled();
    else
        MasterChanged();
}

std::vector<TField*> TQLMTable::MasterLinkFields() const {
    std::vector<TField*> fields;
    TDataSet* master = masterLink_.DataSet();
    if (!masterLink_.Active() || master == nullptr)
        return fields;
    for (const std::string& name : SplitNames(masterFields_))
        fields.push_back(&master->FieldByName(name));
    return fields;
}

void TQLMTable::GetDetailLinkFields(std::vector<TField*>& masterFields,
                                    std::vector<TField*>& detailFields) {
    masterFields = MasterLinkFields();
    detailFields.clear();
    if (!Active())
        return;
    const size_t count = std::min(masterFields.size(), static_cast<size_t>(IndexFieldCount()));
    for (size_t i = 0; i < count; ++i)
        detailFields.push_back(&IndexFields(static_cast<int>(i)));
}

// ---- the range

void TQLMTable::SetMasterRange() {
    const std::vector<TField*> masters = MasterLinkFields();
    if (masters.empty())
        return;
    if (Handle() == nullptr)
        throw EQLMException(10294, "Nil pointer occured");
    TQLMCursor& cursor = *Handle();
    const auto count = static_cast<int32_t>(masters.size());
    // The link needs that many index fields: "Field index out of range".
    GetIndexField(count - 1);
    // A master without rows has no values to match. Its fields read as
    // nulls, which would show the details whose link fields are null: an
    // empty range shows none instead.
    const TDataSet& master = *masterLink_.DataSet();
    const bool noRow = master.IsEmpty() && master.State() != dsInsert;
    std::vector<TVariant> values;
    for (const TField* field : masters)
        values.push_back(noRow ? TVariant() : field->Value());
    void* start = KeyBuffer(kRangeStart);
    void* end = KeyBuffer(kRangeEnd);
    FillKeyBuffer(start, values, count);
    FillKeyBuffer(end, values, count);
    MarkKeyExclusive(start, cursor.DataSize, noRow);
    MarkKeyExclusive(end, cursor.DataSize, noRow);
    cursor.SetRange(start, end, count, count, noRow, noRow);
}

void TQLMTable::CheckMasterRange() {
    // During the open step no index is selected yet; the range is set with
    // the index right after it (InternalSwitchIndex).
    if (State() == dsOpening)
        return;
    SetMasterRange();
}

void TQLMTable::InternalSwitchIndex(const TIndexDef* index) {
    TQLMDataSet::InternalSwitchIndex(index);
    SetMasterRange();
}

void TQLMTable::MasterChanged() {
    CheckBrowseMode();
    SetMasterRange();
    First();
}

void TQLMTable::MasterDisabled() {
    CheckBrowseMode();
    ResetCurrentRange();
    First();
}

void TQLMTable::InternalInitRecord(TRecordBuffer& buffer) {
    TQLMDataSet::InternalInitRecord(buffer);
    const std::vector<TField*> masters = MasterLinkFields();
    const TDataSet* master = masterLink_.DataSet();
    if (masters.empty() || (master->IsEmpty() && master->State() != dsInsert))
        return;
    for (size_t i = 0; i < masters.size(); ++i) {
        const TField& field = GetIndexField(static_cast<int>(i));
        buffer.Values[field.Index()] = masters[i]->Value();
        buffer.Deferred[field.Index()] = 0;
    }
}
