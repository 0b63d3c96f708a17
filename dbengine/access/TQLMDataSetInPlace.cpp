// TQLMDataSet: rows changed or added in a buffer of the caller's, without
// moving the dataset or copying each row into its field values. Each step
// mirrors what Edit (or Append), a field assignment and Post do for the row,
// so the checks, errors and stored bytes are the same.

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "platform/data/EDatabaseError.h"
#include "platform/data/TField.h"

#include <array>
#include <cstring>
#include <optional>

namespace {

// The integer a column of an integer type holds in the row's bytes, read
// without making a value of it; none for a null and for other types.
std::optional<int64_t> StoredInteger(const TQLMCursor& cursor, const TQLMFieldDef& def, int index,
                                     const char* native) {
    if (def.DataType < bftSignedInt8 || def.DataType > bftUnsignedInt32)
        return std::nullopt;
    alignas(8) std::array<uint8_t, 32> data{};
    if (def.FullSize > static_cast<int32_t>(data.size()) ||
        !cursor.GetFieldData(index, data.data(), native))
        return std::nullopt;
    return LoadStoredInteger(def.DataType, data.data());
}

} // namespace

// A restricted cursor whose set of IDs is built moves through the set in
// its order: the IDs are taken from it without reading each row.
std::vector<TQLMRecordID> TQLMDataSet::RowIDsInOrder() {
    // Either path yields the IDs in the order the cursor moves through its rows.
    TQLMCursor& cursor = CheckCursor(10044);
    std::vector<TQLMRecordID> ids;
    const TQLMRecordBitmap* bitmap = cursor.RecordBitmap.get();
    // The fast path needs a restricted cursor whose bitmap is active and not collecting all rows;
    // any other cursor is walked row by row.
    if (cursor.IsRestricted() && bitmap && bitmap->Active() && !bitmap->CollectAll()) {
        const TQLMRecordIDArray& members = bitmap->IDs();
        ids.reserve(static_cast<size_t>(members.Count()));
        for (int32_t i = 0; i < members.Count(); ++i)
            ids.push_back(members[i]);
        return ids;
    }
    const TCursorParking parking{*this};
    ParkCursor();
    cursor.SetToBegin();
    for (;;) {
        const TQLMGetRecordResult result = cursor.GetRecord(grmNext);
        // BOF or EOF ends the walk normally; any other result except grrOK raises error 10026.
        if (result == grrBOF || result == grrEOF)
            return ids;
        if (result != grrOK)
            throw EQLMException(10026, "Cannot retreive record");
        ids.push_back(cursor.CurrentRecordID);
    }
}

void TQLMDataSet::ReadRowInPlace(const TQLMRecordID& id, std::string& native) {
    TQLMCursor& cursor = CheckCursor(10038);
    const TCursorParking parking{*this};
    // The row is sized like cursorRow_ so that it has room for the record ID and flag byte written
    // past RecordIDOffset below.
    native.assign(cursorRow_.size(), '\0');
    PlaceCursorOn(id);
    cursor.RecordBuffer = native.data();
    if (cursor.GetRecord(grmCurrent) != grrOK)
        throw EQLMException(10026, "Cannot retreive record");
    const auto offset = static_cast<size_t>(cursor.RecordIDOffset);
    // The ID and the bfCurrent flag are stored after the row's bytes, where PostInPlace later
    // reads the ID back to find the row.
    std::memcpy(native.data() + offset, &cursor.CurrentRecordID, sizeof(TQLMRecordID));
    native[offset + QLMRecordIDSize] = static_cast<char>(bfCurrent);
}

void TQLMDataSet::BeginEditInPlace(std::string& native, std::string& old) {
    if (readOnly_)
        Error("Cannot modify a read-only dataset");
    TQLMCursor& cursor = CheckCursor(10065);
    const TCursorParking parking{*this};
    BeginCursorEdit(cursor, native.data());
    // old keeps the first RecordSize bytes, the row as it was before any change; PostInPlace
    // passes it to the cursor as OldRecordBuffer.
    old.assign(native, 0, static_cast<size_t>(cursor.RecordSize));
}

TVariant TQLMDataSet::FieldValueOf(const TQLMVariant& value) const {
    return value.IsNull() ? TVariant() : FromEngineValue(value);
}

void TQLMDataSet::PostInPlace(std::string& native, std::string& old,
                              const std::vector<std::pair<int, TVariant>>& values,
                              TQLMVariant& scratch) {
    CheckCursor(10316);
    // Every index is checked before anything is written, so a bad index leaves native untouched.
    for (const auto& [index, value] : values)
        if (index < 0 || index >= FieldCount())
            Error("Field index out of range (" + std::to_string(index) + ")");
    // A linear search of the pairs: if an index appears twice, the first pair wins.
    const auto assigned = [&](int index) -> const TVariant* {
        for (const auto& [field, value] : values)
            if (field == index)
                return &value;
        return nullptr;
    };
    for (int i = 0; i < FieldCount(); ++i) {
        const TField& field = Fields(i);
        // The required check skips AutoInc and BLOB fields; an assigned null fails, and an
        // unassigned field is judged by the null state of its stored bytes.
        if (!field.Required() || field.DataType() == ftAutoInc || IsBlobField(i))
            continue;
        const TVariant* value = assigned(i);
        if (value ? value->IsNull() : NativeFieldIsNull(native, i))
            Error("Field '" + field.FieldName() + "' must have a value");
    }
    for (int i = 0; i < FieldCount(); ++i) {
        const TVariant* wanted = assigned(i);
        if (wanted == nullptr)
            continue;
        // Values the row already holds are not rewritten, so those columns keep their exact bytes.
        if (!StoresValue(native, i, *wanted))
            WriteNativeField(native, i, *wanted, scratch);
    }
    // When this raises, native already holds the new values.
    if (readOnly_)
        throw EQLMException(10032, "Dataset is in read only mode");
    TQLMCursor& cursor = CheckCursor(10048);
    const TCursorParking parking{*this};
    TQLMRecordID id;
    std::memcpy(&id, native.data() + cursor.RecordIDOffset, sizeof id);
    PlaceCursorOn(id);
    cursor.RecordBuffer = native.data();
    // An empty old means the cursor gets no previous row to compare with.
    cursor.OldRecordBuffer = old.empty() ? nullptr : old.data();
    try {
        cursor.PostRecord(false);
    } catch (...) {
        // OldRecordBuffer is reset on both paths so the cursor keeps no pointer into the caller's
        // string.
        cursor.OldRecordBuffer = nullptr;
        throw;
    }
    cursor.OldRecordBuffer = nullptr;
    // A post that returns normally can still report a failure through LastErrorCode.
    if (cursor.LastErrorCode != 0)
        PostError(cursor.LastErrorCode, false);
}

// Whether the row holds the value already. An integer against an integer
// column compares without making a value of the stored one.
bool TQLMDataSet::StoresValue(const std::string& native, int fieldIndex,
                              const TVariant& wanted) const {
    // For example, wanted 5 against an int16 column storing 5 returns true without building a
    // TVariant; a null, or a type StoredInteger refuses, falls through to the full read.
    if (wanted.GetKind() == TVariant::Kind::Integer) {
        const std::optional<int64_t> stored =
            StoredInteger(*cursor_, VisibleDef(fieldIndex), fieldIndex, native.data());
        if (stored)
            return *stored == wanted.AsInt64();
    }
    const TVariant stored = ReadNativeField(native, fieldIndex);
    // Two nulls count as equal; otherwise the values must compare as 0.
    return stored.IsNull() == wanted.IsNull() &&
           (wanted.IsNull() || TVariant::Compare(stored, wanted) == 0);
}

// ReadNativeField(native, i).IsNull() without making the value, for the
// types it reads a value of whenever the row holds one.
bool TQLMDataSet::NativeFieldIsNull(const std::string& native, int fieldIndex) const {
    const int type = VisibleDef(fieldIndex).DataType;
    // Types outside bftChar..bftVarBytes, and BLOB types, go through the full read; for the rest,
    // GetFieldData with no destination reports only whether the row holds a value.
    if (type < bftChar || type > bftVarBytes || IsBLOBBaseFieldType(type))
        return ReadNativeField(native, fieldIndex).IsNull();
    return !cursor_->GetFieldData(fieldIndex, nullptr, native.data());
}

void TQLMDataSet::CancelInPlace(std::string& native, bool inserted) noexcept {
    try {
        TQLMCursor& cursor = CheckCursor(10066);
        const TCursorParking parking{*this};
        cursor.RecordBuffer = native.data();
        cursor.CancelRecord(inserted);
    } catch (...) {
        // The error that made the caller give up is the one reported.
    }
}

// The in-place append needs the fields to match the visible columns one to one, and no required
// BLOB field, because PostNewInPlace checks only the non-BLOB required fields.
bool TQLMDataSet::AppendsInPlace() const {
    if (cursor_ == nullptr || readOnly_ || !AddsRowsUnseen() ||
        FieldCount() != cursor_->GetVisibleFieldCount())
        return false;
    for (int i = 0; i < FieldCount(); ++i)
        if (Fields(i).Required() && IsBlobField(i))
            return false;
    return true;
}

void TQLMDataSet::StartRowInPlace(std::string& native) {
    TQLMCursor& cursor = CheckCursor(10054);
    const TCursorParking parking{*this};
    // The new row starts zeroed and initialised by the cursor, with a zero ID and the bfInserted
    // flag after it.
    native.assign(static_cast<size_t>(cursor.RecordBufferSize), '\0');
    cursor.InitRecordBuffer(native.data(), true);
    const TQLMRecordID none{};
    std::memcpy(native.data() + cursor.RecordIDOffset, &none, sizeof none);
    native[static_cast<size_t>(cursor.RecordIDOffset) + QLMRecordIDSize] =
        static_cast<char>(bfInserted);
    cursor.RecordBuffer = native.data();
    cursor.BeginInsert();
}

TQLMDataSet::TNewRowFields TQLMDataSet::NewRowFields() const {
    TNewRowFields fields;
    // Each field lands in at most one list, and BLOB fields are tested first, so a required BLOB
    // is never put in Required.
    for (int i = 0; i < FieldCount(); ++i) {
        if (IsBlobField(i))
            fields.Blobs.push_back(i);
        else if (Fields(i).Required() && Fields(i).DataType() != ftAutoInc)
            fields.Required.push_back(i);
    }
    return fields;
}

void TQLMDataSet::PostNewInPlace(std::string& native, const TNewRowFields& fields,
                                 const std::vector<std::string>& blobs) {
    for (const int i : fields.Required)
        if (NativeFieldIsNull(native, i))
            Error("Field '" + Fields(i).FieldName() + "' must have a value");
    TQLMCursor& cursor = CheckCursor(10048);
    const TCursorParking parking{*this};
    // Event values are read only when a before- or after-insert handler exists.
    const bool events = HasBeforeInsertRecordHandler() || HasAfterInsertRecordHandler();
    try {
        if (events)
            ReadNewRowEventValues(native, blobs);
        if (HasBeforeInsertRecordHandler()) {
            bool abort = false;
            database_->BeforeInsertRecord(EventSender, EventTableName(), newValues_, abort);
            // An abort raises before any BLOB is written or the row is posted.
            if (abort)
                DatabaseError("Insert record is blocked by database event", this);
        }
        static const std::string kNull;
        // blobs is indexed by field index; a field past its end gets an empty value.
        for (const int i : fields.Blobs)
            WriteBlob(native.data(), i, static_cast<size_t>(i) < blobs.size() ? blobs[i] : kNull,
                      true);
        cursor.RecordBuffer = native.data();
        cursor.OldRecordBuffer = nullptr;
        cursor.PostRecord(true);
        if (cursor.LastErrorCode != 0)
            PostError(cursor.LastErrorCode, true);
        if (events) {
            // Read again, as Post reads them.
            ReadNewRowEventValues(native, blobs);
            if (HasAfterInsertRecordHandler())
                database_->AfterInsertRecord(EventSender, EventTableName(), newValues_);
        }
    } catch (...) {
        // newValues_ is cleared whether the insert succeeds or throws.
        ClearEventValues(newValues_);
        throw;
    }
    ClearEventValues(newValues_);
}

// As ReadEventValues reads them from a row whose BLOB fields were given
// their values (empty: null).
void TQLMDataSet::ReadNewRowEventValues(std::string& native,
                                        const std::vector<std::string>& blobs) {
    EnsureEventValues();
    const TCursorParking parking{*this};
    for (size_t i = 0; i < newValues_.size() && i < static_cast<size_t>(FieldCount()); ++i) {
        const int index = static_cast<int>(i);
        if (IsBlobField(index)) {
            // An empty string is taken as a null BLOB.
            const bool given = i < blobs.size() && !blobs[i].empty();
            ToEngineValue(given ? TVariant(blobs[i]) : TVariant(), index, *newValues_[i]);
            continue;
        }
        // The cursor is pointed at the caller's row before each field read.
        cursor_->RecordBuffer = native.data();
        cursor_->GetFieldValue(*newValues_[i], index, false, true);
    }
}
