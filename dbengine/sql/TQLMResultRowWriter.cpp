#include "dbengine/sql/TQLMResultRowWriter.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDef.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/base/TQLMVariant.h"
#include "platform/data/EDatabaseError.h"

#include <cstring>

namespace {

// Types whose values the dataset carries over unchanged: a value of the
// field's own type reaches the cursor as it was.
bool KeepsValuesAsTheyAre(int type) {
    switch (type) {
    case bftString:
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftFloat:
        return true;
    default:
        return false;
    }
}

} // namespace

TQLMResultRowWriter::TQLMResultRowWriter(TQLMTable& table, int32_t fieldCount)
    : table_(table), cursor_(table.Handle()) {
    for (int32_t i = 0; i < fieldCount; ++i)
        values_.push_back(std::make_unique<TQLMVariant>());
    direct_ = CanWriteDirectly();
    if (!direct_)
        return;
    for (int32_t i = 0; i < fieldCount; ++i)
        fieldTypes_.push_back(cursor_->VisibleFieldDefs->GetFieldDef(i)->DataType);
}

TQLMResultRowWriter::~TQLMResultRowWriter() = default;

// Only what the dataset would do unseen: no record events, no dataset
// events, no master link, every field shown in table order.
bool TQLMResultRowWriter::CanWriteDirectly() const {
    if (!table_.Temporary() || cursor_ == nullptr || !cursor_->FieldDefs ||
        !cursor_->VisibleFieldDefs || table_.Projected() || table_.State() != dsBrowse)
        return false;
    if (table_.HasBeforeInsertRecordHandler() || table_.HasAfterInsertRecordHandler() ||
        table_.BeforeInsert || table_.AfterInsert || table_.OnNewRecord || table_.BeforePost ||
        table_.AfterPost || table_.MasterSource() != nullptr)
        return false;
    const auto count = static_cast<int32_t>(values_.size());
    if (cursor_->FieldDefs->GetCount() != count || cursor_->GetVisibleFieldCount() != count ||
        table_.FieldCount() != count)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const TQLMFieldDef& def = *cursor_->VisibleFieldDefs->GetFieldDef(i);
        if (!KeepsValuesAsTheyAre(def.DataType) || table_.Fields(i).Required())
            return false;
    }
    return true;
}

bool TQLMResultRowWriter::RowFitsFields() const {
    for (size_t i = 0; i < values_.size(); ++i)
        if (!values_[i]->IsNull() && values_[i]->DataType() != fieldTypes_[i])
            return false;
    return true;
}

void TQLMResultRowWriter::Append() {
    if (direct_ && RowFitsFields())
        AppendToCursor();
    else
        AppendThroughDataSet();
}

// As the dataset's insert: a zeroed buffer initialised by the cursor, a new
// row's record number, only the values that are not null written, the
// cursor's own record buffer back afterwards.
void TQLMResultRowWriter::AppendToCursor() {
    TQLMCursor& cursor = *cursor_;
    record_.assign(static_cast<size_t>(cursor.RecordBufferSize), '\0');
    char* buffer = record_.data();
    cursor.InitRecordBuffer(buffer, true);
    const TQLMRecordID none{};
    std::memcpy(buffer + cursor.RecordIDOffset, &none, sizeof none);
    buffer[cursor.RecordIDOffset + QLMRecordIDSize] = static_cast<char>(bfInserted);
    cursor.BeginInsert();
    for (size_t i = 0; i < values_.size(); ++i)
        if (!values_[i]->IsNull())
            cursor.SetFieldValue(*values_[i], static_cast<int32_t>(i), false, buffer);
    void* const parked = cursor.RecordBuffer;
    cursor.RecordBuffer = buffer;
    cursor.OldRecordBuffer = nullptr;
    try {
        cursor.PostRecord(true);
    } catch (...) {
        cursor.RecordBuffer = parked;
        throw;
    }
    cursor.RecordBuffer = parked;
    if (cursor.LastErrorCode != 0)
        DatabaseError(cursor.LastErrorMessage.empty() ? "Error adding record"
                                                      : cursor.LastErrorMessage,
                      &table_);
}

void TQLMResultRowWriter::AppendThroughDataSet() {
    table_.Insert();
    for (size_t i = 0; i < values_.size(); ++i)
        table_.SetFieldValue(*values_[i], static_cast<int32_t>(i), true);
    table_.Post();
}
