/*
 * Holds one table's managers (sequences, fields, constraints, records, indexes) under one lock,
 * together with the cursors attached to it and one search buffer they share. SetFieldDefs,
 * SetConstraintDefs and SetIndexDefs each build a new manager, give its items object IDs drawn
 * from the database, and install it in place of the old one. ExchangeManagers swaps the whole set
 * at once. Most calls take the lock and record the calling cursor's session in sessionID_ first.
 * Deleting (unless forced), emptying, renaming, loading and saving the table are refused while any
 * cursor is attached.
 */
#include "dbengine/storage/TQLMTableData.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/storage/TQLMBaseConstraintManager.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMBaseRecordManager.h"
#include "dbengine/storage/TQLMBaseSequenceManager.h"
#include "dbengine/storage/TQLMDatabaseData.h"
#include "dbengine/storage/TQLMIndex.h"
#include "dbengine/storage/TQLMLockGuard.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMPartnerCursor.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

// Names are compared in TQLMCollation's upper case, so names differing only in letter case count
// as equal.
std::string Upper(const std::string& name) {
    return TQLMCollation::UpperCase(name);
}

// Upper-cased names seen so far: the few of a usual table in a list, which
// is cheaper to fill and search than the set that takes over for many.
class TUpperNames {
public:
    // Returns true only when `upper` was not seen before. Up to kListed names live in list_. A new
    // name arriving when the list is full moves every listed name into set_, which then serves all
    // later calls. For example, with 16 names listed, a new 17th moves all 16 into the set and is
    // added there, while a repeat of a listed name is caught by the linear search first and
    // returns false.
    bool Add(std::string upper) {
        if (!set_.empty())
            return set_.insert(std::move(upper)).second;
        if (std::find(list_.begin(), list_.end(), upper) != list_.end())
            return false;
        if (list_.size() < kListed) {
            list_.push_back(std::move(upper));
            return true;
        }
        set_.insert(list_.begin(), list_.end());
        list_.clear();
        return set_.insert(std::move(upper)).second;
    }

private:
    static constexpr size_t kListed = 16;
    std::vector<std::string> list_;
    std::set<std::string> set_;
};

} // namespace

TQLMTableData::TQLMTableData(TQLMDatabaseData& database, std::string tableName)
    : database_(database), tableName_(std::move(tableName)) {}

// The index manager goes first: its open indexes may still point at pages
// of the other managers' table.
TQLMTableData::~TQLMTableData() {
    FreeManagers();
}

// The field manager is built over a pointer to the sequence manager, so freeing the sequence
// manager last keeps that pointer valid while the field manager goes.
void TQLMTableData::FreeManagers() {
    indexManager_.reset();
    recordManager_.reset();
    constraintManager_.reset();
    fieldManager_.reset();
    sequenceManager_.reset();
}

// Swaps each manager and the BLOB flag with those in `managers` under the lock. It returns the
// previous set, so the old managers are freed whenever the caller drops it, not here.
TQLMTableData::TManagers TQLMTableData::ExchangeManagers(TManagers managers) {
    std::lock_guard guard(lock_);
    std::swap(managers.Sequences, sequenceManager_);
    std::swap(managers.Fields, fieldManager_);
    std::swap(managers.Constraints, constraintManager_);
    std::swap(managers.Records, recordManager_);
    std::swap(managers.Indexes, indexManager_);
    std::swap(managers.HasBlobs, hasBlobs_);
    // Its size follows the record layout, which may have changed.
    sharedRecordBuffer_.Reset();
    return managers;
}

// A cursor without a session acts as the engine.
int32_t TQLMTableData::SessionIDOf(const TQLMCursor& cursor) {
    return cursor.Session ? cursor.Session->SessionID : EngineSessionID;
}

// Records the cursor's session as the table's current one and returns it. The operations below
// call it under the lock before acting.
int32_t TQLMTableData::TakeSession(const TQLMCursor& cursor) {
    sessionID_ = SessionIDOf(cursor);
    return sessionID_;
}

// Each setter replaces its manager without taking the lock, and the previous manager is destroyed
// by the assignment.
void TQLMTableData::SetRecordManager(std::unique_ptr<TQLMBaseRecordManager> recordManager) {
    recordManager_ = std::move(recordManager);
}

void TQLMTableData::SetIndexManager(std::unique_ptr<TQLMBaseIndexManager> indexManager) {
    indexManager_ = std::move(indexManager);
}

void TQLMTableData::SetFieldManager(std::unique_ptr<TQLMBaseFieldManager> fieldManager) {
    fieldManager_ = std::move(fieldManager);
}

void TQLMTableData::SetConstraintManager(
    std::unique_ptr<TQLMBaseConstraintManager> constraintManager) {
    constraintManager_ = std::move(constraintManager);
}

// Read through the manager's const side: the other side renews its stamp,
// and every open cursor would then copy the index list again.
bool TQLMTableData::HasIndexes() const {
    // False when no index manager is installed.
    return indexManager_ && std::as_const(*indexManager_).IndexDefs().GetCount() > 0;
}

// ---- cursors and the shared record buffer

bool TQLMTableData::HasCursorOfSession(const TQLMBaseSession& session) const {
    // Matches by session address and does not take the lock.
    return std::any_of(cursors_.begin(), cursors_.end(),
                       [&](const TQLMCursor* cursor) { return cursor->Session == &session; });
}

// Attaching the same cursor twice changes nothing. The first cursor attached to a table with
// fields allocates the shared buffer, and later cursors find it already there.
void TQLMTableData::AttachCursor(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    if (std::find(cursors_.begin(), cursors_.end(), &cursor) != cursors_.end())
        return;
    // The buffer first: a cursor listed whose attach failed would be taken
    // for attached by the next cursor given its address.
    if (cursors_.empty() && fieldManager_ && fieldManager_->FieldDefs().GetCount() > 0)
        AllocateSharedRecordBuffer();
    cursors_.push_back(&cursor);
}

// Detaching a cursor that is not listed removes nothing. Once no cursor remains, the buffer is
// freed, so the next attach sizes it for the layout at that time.
void TQLMTableData::DetachCursor(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    std::erase(cursors_, &cursor);
    if (cursors_.empty())
        sharedRecordBuffer_.Reset();
}

// Room for the cursor layout (record ID and bookmark flag after the values),
// so that any reader may fill it as it fills a cursor's buffer.
void TQLMTableData::AllocateSharedRecordBuffer() {
    sharedRecordBuffer_ = NewSearchBuffer();
}

// The size is GetRecordBufferSize plus the record ID and bookmark flag: values ending at byte 40
// give 40 + QLMRecordIDSize + QLMBookmarkFlagSize. A table without fields throws here.
TQLMMemoryBlock TQLMTableData::NewSearchBuffer() {
    return TQLMMemoryBlock(GetRecordBufferSize() + QLMRecordIDSize + QLMBookmarkFlagSize, true);
}

// Only one claimant holds the shared buffer at a time. While it is claimed, the caller gets a new
// buffer placed in `own`, whose lifetime then follows `own`. If no cursor has made the shared
// buffer yet, it is made here, and the claim lasts until ReleaseSearchBuffer.
void* TQLMTableData::ClaimSearchBuffer(TQLMMemoryBlock& own) {
    std::lock_guard guard(lock_);
    if (sharedRecordBufferClaimed_) {
        own = NewSearchBuffer();
        return own.Get();
    }
    if (!sharedRecordBuffer_)
        AllocateSharedRecordBuffer();
    sharedRecordBufferClaimed_ = true;
    return sharedRecordBuffer_.Get();
}

// Ends the claim, so the next ClaimSearchBuffer gets the shared buffer again.
void TQLMTableData::ReleaseSearchBuffer() noexcept {
    std::lock_guard guard(lock_);
    sharedRecordBufferClaimed_ = false;
}

// ---- what indexes and bitmaps ask of the table

int32_t TQLMTableData::GetRecordBufferSize() {
    // The buffer ends where the last field's value ends: a last field at offset 24 with full size
    // 8 gives 32. With no field manager, or no fields, this throws.
    const int32_t count = fieldManager_ ? fieldManager_->FieldDefs().GetCount() : 0;
    if (count == 0)
        throw EQLMException(10131, "Error creating table - no fields were specified");
    const TQLMFieldDef& last = *fieldManager_->FieldDefs().FieldDefAt(count - 1);
    return last.BufferOffset + last.FullSize;
}

// Throws when no record manager is installed. The outcome comes back in the request's Result.
void TQLMTableData::NavigateRecords(TQLMNavigationRequest& request) {
    if (!recordManager_)
        throw EQLMException(11608, "Nil pointer occured");
    recordManager_->Navigate(request);
}

// Only a hint, passed on when a record manager exists and otherwise dropped.
void TQLMTableData::ReadsSoon(const TQLMRecordID& recordID) {
    if (recordManager_)
        recordManager_->ReadsSoon(recordID);
}

int32_t TQLMTableData::NextObjectID() {
    return database_.NextObjectID();
}

// Reads one record by ID in nmCurrent mode into `recordBuffer`, handing `unread` and `forDelete`
// to the record manager. Returns true only when the result is nrFound.
bool TQLMTableData::ReadRecord(int32_t sessionID, const TQLMRecordID& recordID, void* recordBuffer,
                               const std::vector<uint8_t>* unread, bool forDelete) {
    TQLMNavigationRequest request;
    request.SessionID = sessionID;
    request.Mode = nmCurrent;
    request.RecordID = recordID;
    request.RecordBuffer = recordBuffer;
    request.UnreadColumns = unread;
    request.ForDelete = forDelete;
    NavigateRecords(request);
    return request.Result == nrFound;
}

// ---- definitions

void TQLMTableData::AssignNewObjectIDs(TQLMMetaObjectDefs& definitions) {
    // Each item's ObjectID is overwritten with a fresh one from the database, whatever it held.
    for (int32_t i = 0; i < definitions.GetCount(); ++i)
        definitions.GetItem(i)->ObjectID = NextObjectID();
}

// Builds a new field manager over the sequence manager, creating that first if missing. It then
// copies the definitions, renews their IDs and computes their offsets. A BLOB field with block
// size 0 throws before anything is installed, so the fields in use and the BLOB flag stay as they
// were.
void TQLMTableData::SetFieldDefs(const TQLMFieldDefs& fieldDefs) {
    std::lock_guard guard(lock_);
    if (!sequenceManager_)
        CreateSequenceManager();
    auto manager = std::make_unique<TQLMBaseFieldManager>(sequenceManager_.get());
    TQLMFieldDefs& fields = manager->FieldDefs();
    fields.Assign(fieldDefs);
    AssignNewObjectIDs(fields);
    fields.CalcFieldOffsets();
    bool blobs = false;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const TQLMFieldDef& field = *fields.GetFieldDef(i);
        if (!IsBLOBBaseFieldType(field.DataType))
            continue;
        blobs = true;
        if (field.BLOBBlockSize == 0)
            throw EQLMException::CreateFmt(10421, "BLOB block size should be > 0 for field %s",
                                           {field.Name});
    }
    fieldManager_ = std::move(manager);
    hasBlobs_ = blobs;
}

// Any constraint type past ctForeignKeyAction is refused before anything is copied. The copy gets
// new object IDs, and the unique, not-null and check constraints are pointed at this table's name.
void TQLMTableData::SetConstraintDefs(const TQLMConstraintDefs& constraintDefs) {
    std::lock_guard guard(lock_);
    auto manager = std::make_unique<TQLMBaseConstraintManager>(*this);
    TQLMConstraintDefs& constraints = manager->ConstraintDefs();
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i)
        if (constraintDefs.GetConstraintDef(i)->ConstraintType() > ctForeignKeyAction)
            throw EQLMException(30040, "Not implemented yet");
    constraints.Assign(constraintDefs);
    AssignNewObjectIDs(constraints);
    // Foreign keys and their actions name the partner table there instead.
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        TQLMConstraintDef& definition = *constraints.GetConstraintDef(i);
        switch (definition.ConstraintType()) {
        case ctPrimaryKey:
        case ctUnique:
            static_cast<TQLMConstraintDefUnique&>(definition).Refs[0].Name = tableName_;
            break;
        case ctNotNull:
            static_cast<TQLMConstraintDefNotNull&>(definition).Refs[0].Name = tableName_;
            break;
        case ctCheck:
            static_cast<TQLMConstraintDefCheck&>(definition).Refs[0].Name = tableName_;
            break;
        default:
            break;
        }
    }
    // The reference is taken before the move because `manager` is empty afterwards. The last two
    // steps act on the manager already installed.
    TQLMBaseConstraintManager& installed = *manager;
    constraintManager_ = std::move(manager);
    installed.ResolveAllConstraints();
    installed.NameUnnamedConstraints();
}

void TQLMTableData::SetIndexDefs(const TQLMIndexDefs& indexDefs) {
    std::lock_guard guard(lock_);
    // The old index manager, with whatever it holds, is destroyed when the new one is assigned.
    auto manager = std::make_unique<TQLMBaseIndexManager>(this);
    manager->AssignIndexDefs(indexDefs);
    AssignNewObjectIDs(manager->IndexDefs());
    indexManager_ = std::move(manager);
}

// The new field manager replaces the old one while the old sequence manager still exists. Only
// then is that sequence manager replaced, so the old field manager is never left holding a pointer
// to sequences already freed. The copied definitions get their offsets recomputed and keep the old
// Version.
void TQLMTableData::CreateSequenceManager() {
    std::lock_guard guard(lock_);
    auto sequences = std::make_unique<TQLMBaseSequenceManager>();
    if (fieldManager_) {
        // The field manager draws from the sequence manager it was made with.
        auto fields = std::make_unique<TQLMBaseFieldManager>(sequences.get());
        fields->FieldDefs().Assign(fieldManager_->FieldDefs());
        fields->FieldDefs().CalcFieldOffsets();
        fields->Version = fieldManager_->Version;
        fieldManager_ = std::move(fields);
    }
    sequenceManager_ = std::move(sequences);
}

// Makes sequences for the autoincrement fields, drawing their IDs from the database. With no field
// manager it does nothing more, though a sequence manager is still created.
void TQLMTableData::CreateAutoincSequences() {
    std::lock_guard guard(lock_);
    if (!sequenceManager_)
        CreateSequenceManager();
    if (!fieldManager_)
        return;
    sequenceManager_->CreateAutoincSequences(fieldManager_->FieldDefs(), tableName_,
                                             [this] { return NextObjectID(); });
}

// Creates a sequence manager if none exists, then reads its sequences from the stream.
void TQLMTableData::LoadSequences(TQLMStream& stream) {
    std::lock_guard guard(lock_);
    if (!sequenceManager_)
        CreateSequenceManager();
    sequenceManager_->LoadSequences(stream);
}

// With no field manager, the sequences are saved against an empty field list.
void TQLMTableData::SaveSequences(TQLMStream& stream) {
    std::lock_guard guard(lock_);
    if (!sequenceManager_)
        CreateSequenceManager();
    TQLMFieldDefs none;
    sequenceManager_->SaveSequences(stream, fieldManager_ ? fieldManager_->FieldDefs() : none);
}

// Rejects an empty list, an unnamed field, and a name equal to an earlier one when letter case is
// ignored. For example, 'Id' after 'ID' throws 11430 naming 'ID'.
void TQLMTableData::CheckFieldDefs(const TQLMFieldDefs& fieldDefs) const {
    if (fieldDefs.GetCount() == 0)
        throw EQLMException::CreateFmt(11429, "Cannot create table '%s'. No fields were defined",
                                       {tableName_});
    TUpperNames names;
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        const std::string& name = fieldDefs.GetFieldDef(i)->Name;
        if (name.empty())
            throw EQLMException::CreateFmt(
                11432, "Cannot create table '%s'. Unnamed fields are not allowed", {tableName_});
        if (!names.Add(Upper(name)))
            throw EQLMException::CreateFmt(11430,
                                           "Cannot create table '%s'. Duplicate field name '%s'",
                                           {tableName_, Upper(name)});
    }
}

// Every index needs a name unique when letter case is ignored and at least one column, checked
// index by index in list order. The count of primary indexes is judged only after the whole list
// passed, so a nameless index anywhere is reported before a second primary.
void TQLMTableData::CheckIndexDefs(const TQLMIndexDefs& indexDefs) const {
    std::set<std::string> names;
    int32_t primaryCount = 0;
    for (int32_t i = 0; i < indexDefs.GetCount(); ++i) {
        const TQLMIndexDef& index = *indexDefs.GetIndexDef(i);
        if (index.Name.empty())
            throw EQLMException::CreateFmt(
                11433, "Cannot create table '%s'. Unnamed indexes are not allowed", {tableName_});
        if (index.GetColumnCount() == 0)
            throw EQLMException::CreateFmt(
                11434, "Cannot create table '%s'. No fields defined in index '%s'",
                {tableName_, index.Name});
        if (!names.insert(Upper(index.Name)).second)
            throw EQLMException::CreateFmt(11428,
                                           "Cannot create table '%s'. Duplicate index name '%s'",
                                           {tableName_, Upper(index.Name)});
        if (index.Primary)
            ++primaryCount;
    }
    if (primaryCount > 1)
        throw EQLMException::CreateFmt(11427,
                                       "Cannot create table '%s'. Error in indexes definition - "
                                       "multiple primary indexes are not allowed",
                                       {tableName_});
}

// Unnamed constraints never enter the set and so never clash. Named ones must differ when letter
// case is ignored.
void TQLMTableData::CheckConstraintDefs(const TQLMConstraintDefs& constraintDefs) const {
    std::set<std::string> names;
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        const std::string& name = constraintDefs.GetConstraintDef(i)->Name;
        if (!name.empty() && !names.insert(Upper(name)).second)
            throw EQLMException::CreateFmt(
                11431, "Cannot create table '%s'. Duplicate constraint name '%s'",
                {tableName_, Upper(name)});
    }
}

// Returns an empty string when there is no index manager or FindIndexIDByFields gives -1 for no
// match. An ID that is found but missing from the definitions throws.
std::string TQLMTableData::FindIndexNameForFields(TQLMCursor& cursor,
                                                  const std::vector<std::string>* fieldNames,
                                                  const std::vector<std::string>* directions,
                                                  const std::vector<std::string>* caseOptions) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!indexManager_)
        return {};
    const int32_t indexID = indexManager_->FindIndexIDByFields(fieldNames, directions, caseOptions);
    if (indexID == -1)
        return {};
    const auto* definition = indexManager_->IndexDefs().FindByObjectID(indexID);
    if (!definition)
        throw EQLMException::CreateFmt(11384, "Cannot find index by ID = %d", {indexID});
    return definition->Name;
}

// GetRecordBufferSize throws first when there are no fields, so field 0 exists when its offset is
// read into the cursor.
int32_t TQLMTableData::GetRecordSizes(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    const int32_t size = GetRecordBufferSize();
    cursor.FirstFieldOffset = fieldManager_->FieldDefs().GetFieldDef(0)->BufferOffset;
    cursor.DataSize = size;
    return size;
}

// ---- table-level operations

void TQLMTableData::DeleteTable(TQLMBaseSession* session, bool ignoreForeignKeys, bool force) {
    // With `force` the table goes even while cursors are attached. Without a constraint manager
    // nothing more is done. Foreign keys or actions block the delete unless `ignoreForeignKeys` is
    // set. Partner constraints are dropped only when a session is given, but the table's
    // foreign-key flags are cleared either way.
    std::lock_guard guard(lock_);
    sessionID_ = session ? session->SessionID : EngineSessionID;
    if (!force && !cursors_.empty())
        throw EQLMException::CreateFmt(
            20017, "Cannot delete table '%s'. Table is open by another dataset", {tableName_});
    if (!constraintManager_)
        return;
    TQLMConstraintDefs& constraints = constraintManager_->ConstraintDefs();
    if (!ignoreForeignKeys && (constraints.HasForeignKeys || constraints.HasForeignKeyActions))
        throw EQLMException::CreateFmt(
            11481, "Cannot delete table '%s' - foreign key constraint(s) violated", {tableName_});
    if (session)
        DropPartnerConstraints(*session);
    constraints.HasForeignKeys = false;
    constraints.HasForeignKeyActions = false;
}

// The other end of every foreign key and foreign-key action goes with the
// table, so that no partner keeps pointing at a table that is gone.
void TQLMTableData::DropPartnerConstraints(TQLMBaseSession& session) {
    // Refs[0] names the partner table and Refs[1] its constraint. A key whose partner is this
    // table itself, compared ignoring case, is skipped, since it goes with the table. Partners are
    // gathered first and dropped only after the walk over this table's constraints has ended.
    struct TPartner {
        std::string table;
        std::string constraint;
    };
    std::vector<TPartner> partners;
    const TQLMConstraintDefs& constraints = constraintManager_->ConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        const TQLMConstraintDef& definition = *constraints.GetConstraintDef(i);
        if (definition.ConstraintType() != ctForeignKey &&
            definition.ConstraintType() != ctForeignKeyAction)
            continue;
        const auto& key = static_cast<const TQLMConstraintDefForeignKeyAction&>(definition);
        if (!TQLMCollation::SameUpperCase(key.Refs[0].Name, tableName_))
            partners.push_back({key.Refs[0].Name, key.Refs[1].Name});
    }
    for (const TPartner& partner : partners)
        DropPartnerConstraint(&session, partner.table, partner.constraint);
}

// Refused while any cursor is attached, the caller's included if it is. Otherwise every index is
// cleared under the cursor's session.
void TQLMTableData::EmptyTable(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    if (!cursors_.empty())
        throw EQLMException::CreateFmt(
            10072, "Cannot delete table '%s'. Table is open by another dataset", {tableName_});
    ClearAllIndexes(sessionID);
}

// Partners learn the new name only when this table has foreign keys or actions. The name changes
// afterwards, so a throw from the partners leaves the old name in place.
void TQLMTableData::RenameTable(TQLMCursor& cursor, const std::string& newName) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!cursors_.empty())
        throw EQLMException::CreateFmt(
            10150, "Cannot rename table '%s'. Table is open by another dataset", {tableName_});
    if (constraintManager_ && (constraintManager_->ConstraintDefs().HasForeignKeys ||
                               constraintManager_->ConstraintDefs().HasForeignKeyActions))
        RenameTableInPartners(cursor, tableName_, newName);
    tableName_ = newName;
}

void TQLMTableData::LoadFromStream(TQLMStream& /*stream*/) {
    std::lock_guard guard(lock_);
    if (!cursors_.empty())
        throw EQLMException::CreateFmt(
            10152, "Cannot load table '%s'. Table is open by another dataset", {tableName_});
}

void TQLMTableData::SaveToStream(TQLMStream& /*stream*/, uint8_t /*algorithm*/, int32_t /*value*/,
                                 uint8_t /*mode*/) {
    std::lock_guard guard(lock_);
    if (!cursors_.empty())
        throw EQLMException::CreateFmt(
            10153, "Cannot save table '%s'. Table is open by another dataset", {tableName_});
}

// ---- what the table kinds share of saved tables

std::unique_ptr<TQLMBaseIndexManager> TQLMTableData::NewIndexManager() {
    return std::make_unique<TQLMBaseIndexManager>(this);
}

// True as soon as one field is a BLOB, and false for an empty list.
bool TQLMTableData::HasBLOBFields(const TQLMFieldDefs& fields) {
    for (int32_t i = 0; i < fields.GetCount(); ++i)
        if (IsBLOBBaseFieldType(fields.GetFieldDef(i)->DataType))
            return true;
    return false;
}

// With an index manager, its own state is written. Otherwise an empty index list is written,
// followed by the page manager's state.
void TQLMTableData::SaveIndexState(TQLMStream& stream, TQLMPageManager& pages) {
    if (indexManager_) {
        indexManager_->SaveToStream(stream);
    } else {
        TQLMIndexDefs().SaveToStream(stream);
        pages.SaveToStream(stream);
    }
}

// The field must exist, and the new name must not belong to another field. The field may be in no
// index, matched by name ignoring case. When HasForeignKeys is set, it may also be in no foreign
// key or action, matched by object ID.
void TQLMTableData::RenameField(TQLMCursor& cursor, const std::string& oldName,
                                const std::string& newName) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    TQLMFieldDef* field =
        fieldManager_ ? fieldManager_->FieldDefs().FindFieldDef(oldName) : nullptr;
    if (!field)
        throw EQLMException::CreateFmt(30343, "Field '%s' not found", {oldName});
    // Changing only the letter case of a name is no clash with itself.
    const TQLMFieldDef* other = fieldManager_->FieldDefs().FindFieldDef(newName);
    if (other && other != field)
        throw EQLMException::CreateFmt(30344, "Cannot rename field '%s'. Field '%s' already exists",
                                       {oldName, newName});
    if (indexManager_) {
        const TQLMIndexDefs& indexes = indexManager_->IndexDefs();
        for (int32_t i = 0; i < indexes.GetCount(); ++i) {
            const TQLMIndexDef& index = *indexes.GetIndexDef(i);
            for (int32_t c = 0; c < index.GetColumnCount(); ++c)
                if (TQLMCollation::SameUpperCase(index.GetColumn(c).FieldName, oldName))
                    throw EQLMException::CreateFmt(
                        11489,
                        "Cannot rename field '%s' in table '%s' - index '%s' includes this field",
                        {oldName, tableName_, index.Name});
        }
    }
    if (constraintManager_ && constraintManager_->ConstraintDefs().HasForeignKeys) {
        const TQLMConstraintDefs& constraints = constraintManager_->ConstraintDefs();
        for (int32_t i = 0; i < constraints.GetCount(); ++i) {
            const TQLMConstraintDef& definition = *constraints.GetConstraintDef(i);
            if (definition.ConstraintType() != ctForeignKey &&
                definition.ConstraintType() != ctForeignKeyAction)
                continue;
            const auto& key = static_cast<const TQLMConstraintDefForeignKeyAction&>(definition);
            for (const TQLMConstraintColumn& column : key.Columns)
                if (column.FieldObjectID == field->ObjectID)
                    throw EQLMException::CreateFmt(11488,
                                                   "Cannot rename field '%s' in table '%s' - "
                                                   "foreign key '%s' includes this field",
                                                   {oldName, tableName_, key.Name});
        }
    }
    // A new name longer than 255 characters keeps only its first 255.
    field->Name = newName.substr(0, 255);
}

// ---- indexes

void TQLMTableData::AddIndex(const TQLMIndexDef& indexDef, TQLMCursor& cursor) {
    // Creates the index through the index manager, making one if missing. Only a stored index made
    // through a non-temporary cursor gets a constraint, and the constraint manager is created for
    // it if needed.
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (!indexManager_)
        indexManager_ = std::make_unique<TQLMBaseIndexManager>(this);
    // Saved before creation, so the cursor is put back on its record whether CreateIndex succeeds
    // or throws.
    const TQLMCursorPosition position = cursor.SavePositionRecord();
    try {
        const int32_t indexID = indexManager_->CreateIndex(cursor, indexDef);
        const auto* created =
            static_cast<const TQLMIndexDef*>(indexManager_->IndexDefs().FindByObjectID(indexID));
        if (created && !created->NotStored && !cursor.Temporary) {
            if (!constraintManager_)
                constraintManager_ = std::make_unique<TQLMBaseConstraintManager>(*this);
            constraintManager_->AddIndexConstraint(*created);
        }
    } catch (...) {
        cursor.RestorePositionRecord(position);
        throw;
    }
    cursor.RestorePositionRecord(position);
}

// Without a cursor the engine session acts and no constraint is dropped. A stored index on a
// non-temporary cursor loses its constraint first, mirroring AddIndex. The index is then dropped,
// and the session's pages are committed when the table has a page manager.
void TQLMTableData::DeleteIndex(int32_t indexID, TQLMCursor* cursor) {
    std::lock_guard guard(lock_);
    const int32_t sessionID = cursor ? TakeSession(*cursor) : EngineSessionID;
    sessionID_ = sessionID;
    if (!indexManager_)
        return;
    const auto* definition =
        static_cast<const TQLMIndexDef*>(indexManager_->IndexDefs().FindByObjectID(indexID));
    if (cursor && definition && !definition->NotStored && !cursor->Temporary && constraintManager_)
        constraintManager_->DropIndexConstraint(indexID);
    indexManager_->DropIndex(sessionID, indexID);
    if (TQLMPageManager* pages = GetPageManager())
        pages->CommitSessionPages(sessionID);
}

void TQLMTableData::ClearIndex(int32_t sessionID, int32_t indexID) {
    std::lock_guard guard(lock_);
    sessionID_ = sessionID;
    if (indexManager_)
        indexManager_->ClearIndex(sessionID, indexID);
}

// Deletes the definition at position 0 until none remain, rereading the count each round because
// each deletion shrinks the list.
void TQLMTableData::DeleteAllIndexes(TQLMCursor& cursor) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    while (indexManager_ && indexManager_->IndexDefs().GetCount() > 0)
        DeleteIndex(indexManager_->IndexDefs().GetIndexDef(0)->ObjectID, &cursor);
}

// Does nothing without an index manager.
void TQLMTableData::ClearAllIndexes(int32_t sessionID) {
    std::lock_guard guard(lock_);
    sessionID_ = sessionID;
    if (indexManager_)
        indexManager_->ClearAllIndexes(sessionID);
}

// ---- records

bool TQLMTableData::CurrentRecordExists(TQLMCursor& cursor) {
    // Throws when no record manager is installed. Otherwise the answer is whether the cursor's
    // current record exists for its session.
    std::lock_guard guard(lock_);
    const int32_t sessionID = TakeSession(cursor);
    if (!recordManager_)
        throw EQLMException(11609, "Nil pointer occured");
    return recordManager_->RecordExists(cursor.CurrentRecordID, sessionID);
}

// Passed on to the constraint manager. With none installed, every record passes.
void TQLMTableData::CheckConstraints(TQLMCursor& cursor, TQLMBaseSession* session,
                                     bool skipForeignKeys, const TQLMRecordID& recordID,
                                     bool insert, const void* oldBuffer, const void* newBuffer) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (constraintManager_)
        constraintManager_->CheckConstraints(cursor, session, skipForeignKeys, recordID, insert,
                                             oldBuffer, newBuffer);
}

// Defaults are applied only when a field manager exists, with `newRecord` passed on.
void TQLMTableData::ApplyDefaults(TQLMCursor& cursor, void* recordBuffer, bool newRecord) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (fieldManager_)
        fieldManager_->ApplyDefaults(cursor.Session, recordBuffer, newRecord);
}

// Frees the BLOB values held by the cursor's record buffer, if it has one.
void TQLMTableData::UnlockRecord(TQLMCursor& cursor, bool /*keepLock*/) {
    std::lock_guard guard(lock_);
    TakeSession(cursor);
    if (cursor.RecordBuffer)
        FreeOwnedBlobValues(cursor.RecordBuffer);
}

// BeginRead and EndRead pair up: each Begin raises readNesting_ and each End lowers it, both under
// the lock.
void TQLMTableData::BeginRead(int32_t sessionID) {
    TQLMLockGuard guard(lock_);
    EnterRead(sessionID);
}

void TQLMTableData::EndRead(int32_t sessionID) {
    TQLMLockGuard guard(lock_);
    LeaveRead(sessionID);
}

// Changes the nesting count and session without taking the lock.
void TQLMTableData::EnterRead(int32_t sessionID) noexcept {
    sessionID_ = sessionID;
    ++readNesting_;
}

void TQLMTableData::LeaveRead(int32_t sessionID) noexcept {
    sessionID_ = sessionID;
    --readNesting_;
}
