// TQLMDataSet: values for the record events of the database component.

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/TQLMVariant.h"

#include <algorithm>

// Each handler test is false without a database component; otherwise it is true when that event of
// the component has a handler assigned.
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

// True when either the before or the after update event has a handler.
bool TQLMDataSet::HasUpdateHandlers() const {
    return HasBeforeUpdateRecordHandler() || HasAfterUpdateRecordHandler();
}

// The table name the record events report; "Unknown table" when no cursor is open.
std::string TQLMDataSet::EventTableName() const {
    return cursor_ != nullptr ? cursor_->TableName : "Unknown table";
}

// The values are made when a record event first needs them: most datasets
// have no handler, and a statement opens several.
void TQLMDataSet::AllocEventValues() {
    // Freeing first drops variants sized for an earlier cursor; the count is 0 without a cursor,
    // and EnsureEventValues makes the lists later.
    FreeEventValues();
    eventValueCount_ = cursor_ != nullptr ? cursor_->GetVisibleFieldCount() : 0;
}

void TQLMDataSet::EnsureEventValues() {
    // A negative count acts as 0, and the lists only grow: with a count of 5 and lists of 3, two
    // variants are added to each.
    const auto count = static_cast<size_t>(std::max(eventValueCount_, 0));
    while (oldValues_.size() < count)
        oldValues_.push_back(std::make_unique<TQLMVariant>());
    while (newValues_.size() < count)
        newValues_.push_back(std::make_unique<TQLMVariant>());
}

void TQLMDataSet::FreeEventValues() noexcept {
    oldValues_.clear();
    newValues_.clear();
}

// Every handler call follows a read of its values, which makes both lists.
void TQLMDataSet::ReadEventValues(TQLMArrayOfTQLMVariant& values, TRecordBuffer& buffer) {
    EnsureEventValues();
    // StoreValues and the reads below work on the buffer's Native bytes; the parking returns the
    // cursor to its own row afterwards, even on an exception.
    const TCursorParking parking{*this};
    StoreValues(buffer);
    // Columns past either the list or the buffer are skipped.
    for (size_t i = 0; i < values.size() && i < buffer.Values.size(); ++i) {
        const int index = static_cast<int>(i);
        // A BLOB value comes from the core's value, not the row bytes; a deferred one is read
        // whole and kept in the buffer, with empty bytes stored as null.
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

// Each variant is emptied but kept for the next event.
void TQLMDataSet::ClearEventValues(TQLMArrayOfTQLMVariant& values) noexcept {
    for (auto& value : values)
        value->Clear();
}
