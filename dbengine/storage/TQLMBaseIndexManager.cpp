/*
 * Keeps one table's index definitions, opens B-tree index objects for them on demand, and routes
 * key changes, navigation and key comparison to those objects. Each definition change runs under a
 * TChange on the stamp, so cursors can tell their copied definitions are stale. Stored indexes use
 * the table's page manager, not-stored ones a temporary page manager made on first use; after a
 * key change touches a not-stored index outside a transaction, that session's temporary pages are
 * committed. Open objects are cached in openIndexes_; clearing or dropping an index also closes
 * it.
 */
#include "dbengine/storage/TQLMBaseIndexManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMTemporaryPageManager.h"

#include <algorithm>

namespace {

// Session ID given to the re-read in DeleteRecordKeys when the cursor has no session.
constexpr int32_t kEngineSession = -2;

} // namespace

TQLMBaseIndexManager::TQLMBaseIndexManager(TQLMIndexedTable* table) : table_(table) {
    if (!table)
        throw EQLMException(20084, "Nil pointer occured");
    // Taken once here; when it is null, Load and Save skip the pages and a stored index's page
    // manager request raises 20086.
    pageManager_ = table->GetPageManager();
}

// The not-stored indexes keep every page in the temporary page manager,
// which goes with this object, so dropping them page by page here would
// change nothing; nor may a manager that is being destroyed rely on its
// table, which may be half gone.
TQLMBaseIndexManager::~TQLMBaseIndexManager() {
    // The index objects go before the temporary page manager whose pages the not-stored ones use.
    openIndexes_.clear();
    temporaryPageManager_.reset();
}

void TQLMBaseIndexManager::LoadFromStream(TQLMStream& stream) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    indexDefs_.LoadFromStream(stream);
    // Skipped without a page manager, as SaveToStream skips it too, so both sides read and write
    // the same layout.
    if (pageManager_)
        pageManager_->LoadFromStream(stream);
}

void TQLMBaseIndexManager::SaveToStream(TQLMStream& stream) {
    indexDefs_.SaveToStream(stream);
    if (pageManager_)
        pageManager_->SaveToStream(stream);
}

TQLMTemporaryPageManager& TQLMBaseIndexManager::GetTemporaryPageManager() {
    if (!temporaryPageManager_)
        temporaryPageManager_ = std::make_unique<TQLMTemporaryPageManager>();
    return *temporaryPageManager_;
}

void TQLMBaseIndexManager::AssignIndexDefs(const TQLMIndexDefs& indexDefs) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    indexDefs_.Assign(indexDefs);
}

TQLMPageManager& TQLMBaseIndexManager::GetIndexPageManager(const TQLMIndex& index) {
    if (index.NotStored())
        return GetTemporaryPageManager();
    if (!pageManager_)
        throw EQLMException(20086, "Nil pointer occured");
    return *pageManager_;
}

int32_t
TQLMBaseIndexManager::FindIndexIDByFields(const std::vector<std::string>* fieldNames,
                                          const std::vector<std::string>* directions,
                                          const std::vector<std::string>* caseOptions) const {
    return indexDefs_.FindIndexIDByFields(fieldNames, directions, caseOptions);
}

TQLMIndexDef* TQLMBaseIndexManager::FindDef(int32_t indexID) const {
    return static_cast<TQLMIndexDef*>(indexDefs_.FindByObjectID(indexID));
}

TQLMIndex* TQLMBaseIndexManager::FindOpenIndex(int32_t indexID) const {
    // OpenIndex called directly for an ID already open adds a second object; this returns the
    // first, and CloseIndex erases them all.
    for (const auto& index : openIndexes_)
        if (index->IndexDef().ObjectID == indexID)
            return index.get();
    return nullptr;
}

TQLMIndex& TQLMBaseIndexManager::GetIndex(int32_t indexID) {
    if (TQLMIndex* index = FindOpenIndex(indexID))
        return *index;
    return OpenIndex(indexID);
}

TQLMIndex& TQLMBaseIndexManager::OpenIndex(int32_t indexID) {
    TQLMIndexDef* definition = FindDef(indexID);
    if (!definition)
        throw EQLMException(20018, "Index not found");
    auto index = std::make_unique<TQLMBTreeIndex>(this);
    index->OpenIndex(*definition);
    // Added only after OpenIndex succeeds, so a failed open leaves the list unchanged.
    openIndexes_.push_back(std::move(index));
    return *openIndexes_.back();
}

void TQLMBaseIndexManager::CloseIndex(int32_t indexID) {
    std::erase_if(openIndexes_,
                  [indexID](const auto& index) { return index->IndexDef().ObjectID == indexID; });
}

int32_t TQLMBaseIndexManager::CreateIndex(TQLMCursor& cursor, const TQLMIndexDef& indexDef) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    auto definition = std::make_unique<TQLMIndexDef>();
    definition->Assign(indexDef);
    // A fresh object ID from the table and RootPageNo -1 (no pages yet) replace whatever the given
    // definition carried.
    definition->ObjectID = table_->NextObjectID();
    definition->RootPageNo = -1;
    const int32_t indexID = definition->ObjectID;
    // BuildIndex finds the listed copy by its ID, so it is added first; a failed build deletes it
    // again.
    TQLMIndexDef& listed = *static_cast<TQLMIndexDef*>(indexDefs_.Add(std::move(definition)));
    BuildIndex(cursor, listed);
    return indexID;
}

void TQLMBaseIndexManager::BuildIndex(TQLMCursor& cursor, const TQLMIndexDef& indexDef) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    const int32_t indexID = indexDef.ObjectID;
    // A local object builds the index and is not cached, so a later GetIndex opens a fresh one
    // from the updated definition.
    TQLMBTreeIndex index(this);
    try {
        index.CreateIndex(cursor, indexDef);
        // The built definition, with its root page, is copied back into the listed one.
        if (TQLMIndexDef* listed = FindDef(indexID))
            listed->Assign(index.IndexDef());
    } catch (...) {
        // Cleanup errors are swallowed so the build's own exception is the one rethrown; without a
        // session nothing is dropped here.
        try {
            if (cursor.Session)
                index.DropIndex(cursor.Session->SessionID);
        } catch (...) {
            // The session's rollback discards the pages made so far.
        }
        int32_t position = indexDefs_.IndexOfObjectID(indexID);
        if (position >= 0)
            indexDefs_.Delete(position);
        throw;
    }
}

void TQLMBaseIndexManager::ClearIndex(int32_t sessionID, int32_t indexID) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    GetIndex(indexID).DropIndex(sessionID);
    if (TQLMIndexDef* definition = FindDef(indexID))
        definition->RootPageNo = -1;
    // Closed so the next GetIndex reopens from the reset definition.
    CloseIndex(indexID);
}

void TQLMBaseIndexManager::ClearAllIndexes(int32_t sessionID) {
    // ClearIndex keeps every definition, so the count and positions stay fixed during this loop.
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i)
        ClearIndex(sessionID, indexDefs_.GetIndexDef(i)->ObjectID);
}

void TQLMBaseIndexManager::DropIndex(int32_t sessionID, int32_t indexID) {
    const TQLMDefinitionStamp::TChange change(stamp_);
    ClearIndex(sessionID, indexID);
    int32_t position = indexDefs_.IndexOfObjectID(indexID);
    if (position >= 0)
        indexDefs_.Delete(position);
}

void TQLMBaseIndexManager::DropAllIndexes(int32_t sessionID) {
    // Always drops the first definition, since each DropIndex deletes it and shifts the rest
    // forward.
    while (indexDefs_.GetCount() > 0)
        DropIndex(sessionID, indexDefs_.GetIndexDef(0)->ObjectID);
}

void TQLMBaseIndexManager::DropTemporaryIndexes(int32_t sessionID) {
    // IDs are collected first because DropIndex deletes from the list being scanned.
    std::vector<int32_t> notStored;
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i)
        if (indexDefs_.GetIndexDef(i)->NotStored)
            notStored.push_back(indexDefs_.GetIndexDef(i)->ObjectID);
    for (int32_t indexID : notStored)
        DropIndex(sessionID, indexID);
}

// The index finds where the move starts: from the record's stored key, or
// from its own kept place without reading the record.
void TQLMBaseIndexManager::Navigate(int32_t sessionID, TQLMNavigationRequest& request) {
    GetIndex(request.IndexID).Navigate(sessionID, request);
}

void TQLMBaseIndexManager::CommitTemporaryPages(const TQLMCursor& cursor, bool touchedNotStored) {
    // Inside a transaction nothing is committed here; without a touched not-stored index, a
    // temporary page manager or a session neither.
    if (touchedNotStored && temporaryPageManager_ && cursor.Session &&
        !cursor.Session->InTransaction())
        temporaryPageManager_->CommitSessionPages(cursor.Session->SessionID);
}

void TQLMBaseIndexManager::InsertRecordKeys(TQLMCursor& cursor) {
    bool touchedNotStored = false;
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i) {
        TQLMIndexDef& definition = *indexDefs_.GetIndexDef(i);
        TQLMIndex& index = GetIndex(definition.ObjectID);
        index.InsertKey(cursor);
        // The index made its first page.
        if (definition.RootPageNo != index.IndexDef().RootPageNo) {
            // Only a changed root renews the stamp, so ordinary inserts leave cursors' copies
            // current.
            const TQLMDefinitionStamp::TChange change(stamp_);
            definition.RootPageNo = index.IndexDef().RootPageNo;
        }
        touchedNotStored = touchedNotStored || definition.NotStored;
    }
    CommitTemporaryPages(cursor, touchedNotStored);
}

void TQLMBaseIndexManager::UpdateRecordKeys(TQLMCursor& cursor) {
    bool touchedNotStored = false;
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i) {
        TQLMIndexDef& definition = *indexDefs_.GetIndexDef(i);
        GetIndex(definition.ObjectID).UpdateKey(cursor);
        touchedNotStored = touchedNotStored || definition.NotStored;
    }
    CommitTemporaryPages(cursor, touchedNotStored);
}

void TQLMBaseIndexManager::DeleteRecordKeys(TQLMCursor& cursor, bool storedRowRead,
                                            const std::vector<uint8_t>* unread) {
    // Without storedRowRead the stored row is read back into the cursor's buffer, so the keys
    // removed are those of the stored values, whatever the buffer held; nrNotApplicable means the
    // row is gone and no key is touched.
    if (!storedRowRead) {
        TQLMNavigationRequest request;
        request.SessionID = cursor.Session ? cursor.Session->SessionID : kEngineSession;
        request.Mode = nmCurrent;
        request.RecordID = cursor.CurrentRecordID;
        request.RecordBuffer = cursor.RecordBuffer;
        request.UnreadColumns = unread;
        table_->NavigateRecords(request);
        if (request.Result == nrNotApplicable)
            return;
    }
    bool touchedNotStored = false;
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i) {
        TQLMIndexDef& definition = *indexDefs_.GetIndexDef(i);
        TQLMIndex& index = GetIndex(definition.ObjectID);
        // Joined at its first removal: a run that removes nothing opens no index.
        if (removalRun_)
            index.BeginRemovalRun();
        index.DeleteKey(cursor);
        touchedNotStored = touchedNotStored || definition.NotStored;
    }
    CommitTemporaryPages(cursor, touchedNotStored);
}

void TQLMBaseIndexManager::BeginRemovalRun() {
    removalRun_ = true;
}

void TQLMBaseIndexManager::EndRemovalRun() noexcept {
    // Every open index is told, whether or not it joined the run.
    removalRun_ = false;
    for (const auto& index : openIndexes_)
        index->EndRemovalRun();
}

std::vector<uint8_t>
TQLMBaseIndexManager::TextColumnsOutsideKeys(const TQLMFieldDefs& fields) const {
    std::vector<uint8_t> outside;
    TextColumnsOutsideKeys(fields, outside);
    return outside;
}

void TQLMBaseIndexManager::TextColumnsOutsideKeys(const TQLMFieldDefs& fields,
                                                  std::vector<uint8_t>& outside) const {
    const int32_t count = fields.GetCount();
    // Every variable-string column starts flagged; each column named by any index key is then
    // cleared, and a key column name not found in `fields` is ignored. Columns Name and Note, both
    // variable strings with only Name indexed, give flags 0 and 1.
    outside.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        outside[static_cast<size_t>(i)] = IsVarStringBaseFieldType(fields.FieldDefAt(i)->DataType);
    for (int32_t i = 0; i < indexDefs_.GetCount(); ++i) {
        const TQLMIndexDef& definition = *indexDefs_.GetIndexDef(i);
        for (int32_t c = 0; c < definition.GetColumnCount(); ++c) {
            const int32_t fieldNo = fields.IndexOfName(definition.GetColumn(c).FieldName);
            if (fieldNo >= 0)
                outside[static_cast<size_t>(fieldNo)] = 0;
        }
    }
}

int TQLMBaseIndexManager::CompareRecordKeys(int32_t indexID, const void* a, const void* b,
                                            int32_t columnCount) {
    // Checked first so an unknown ID raises 11497 instead of OpenIndex's 20018.
    if (!FindDef(indexID))
        throw EQLMException::CreateFmt(11497, "Cannot find index by ID = %d", {indexID});
    // Closes the index when the comparison returns or throws, so an object opened only for it is
    // not kept; an index that was already open is closed as well.
    struct TCloser {
        TQLMBaseIndexManager& manager;
        int32_t indexID;
        ~TCloser() { manager.CloseIndex(indexID); }
    } closer{*this, indexID};
    return GetIndex(indexID).CompareRecordKeys(a, b, columnCount);
}
