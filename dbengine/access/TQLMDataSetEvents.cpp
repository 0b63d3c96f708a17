// TQLMDataSet: values for the record events of the database component.

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/TQLMVariant.h"

bool TQLMDataSet::HasBeforeInsertRecordHandler() const {
    return database_ != nullptr && static_cast<bool>(database_->BeforeInsertRecord);
}

bool TQLMDataSet::HasAfterInsertRecordHandler() const {
    return database_ != nullptr && static_cast<bool>(database_->AfterInsertRecord);
}

bool TQLMDataSet::HasBeforeUpdateRecordHandler() const {
    return database_ != nullptr && static_cast<bool>(database_->BeforeUpdateRecord);
}

bool TQLMDataSet::HasAfterUpdateRecordHandler() const {
    return database_ != nullptr && static_cast<bool>(database_->AfterUpdateRecord);
}

bool TQLMDataSet::HasBeforeDeleteRecordHandler() const {
    return database_ != nullptr && static_cast<bool>(database_->BeforeDeleteRecord);
}

bool TQLMDataSet::HasAfterDeleteRecordHandler() const {
    return database_ != nullptr && static_cast<bool>(database_->AfterDeleteRecord);
}

bool TQLMDataSet::HasBeforeExecuteSQLHandler() const {
    return database_ != nullptr && static_cast<bool>(database_->BeforeExecuteSQL);
}

bool TQLMDataSet::HasAfterExecuteSQLHandler() const {
    return database_ != nullptr && static_cast<bool>(database_->AfterExecuteSQL);
}

bool TQLMDataSet::HasUpdateHandlers() const {
    return HasBeforeUpdateRecordHandler() || HasAfterUpdateRecordHandler();
}

std::string TQLMDataSet::EventTableName() const {
    return cursor_ != nullptr ? cursor_->TableName : "Unknown table";
}

void TQLMDataSet::AllocEventValues() {
    FreeEventValues();
    const int32_t count = cursor_ != nullptr ? cursor_->GetVisibleFieldCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        oldValues_.push_back(std::make_unique<TQLMVariant>());
        newValues_.push_back(std::make_unique<TQLMVariant>());
    }
}

void TQLMDataSet::FreeEventValues() noexcept {
    oldValues_.clear();
    newValues_.clear();
}

void TQLMDataSet::ReadEventValues(TQLMArrayOfTQLMVariant& values, TRecordBuffer& buffer) {
    const TCursorParking parking{*this};
    StoreValues(buffer);
    for (size_t i = 0; i < values.size() && i < buffer.Values.size(); ++i) {
        const int index = static_cast<int>(i);
        if (IsBlobField(index)) {
            if (buffer.Deferred[i]) {
                std::string bytes = ReadBlob(buffer, index);
                buffer.Values[i] = bytes.empty() ? TVariant() : TVariant(std::move(bytes));
                buffer.Deferred[i] = 0;
            }
            ToEngineValue(buffer.Values[i], index, *values[i]);
            continue;
        }
        cursor_->RecordBuffer = buffer.Native.data();
        cursor_->GetFieldValue(*values[i], index, false, true);
    }
}

void TQLMDataSet::ClearEventValues(TQLMArrayOfTQLMVariant& values) noexcept {
    for (auto& value : values)
        value->Clear();
}
