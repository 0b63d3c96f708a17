/*
 * Implements a dataset over one Paradox table: it resolves the table name to a file, opens it
 * through the session's shared table, and moves a cursor over the sorted entry list of the current
 * index order. The cursor is a state (before, on a row, after) plus the row id, its sort key and
 * the position it was last placed at. Each move finds its place again from these, so changes to
 * the shared entry list are picked up. A range is held as encoded key prefixes, and Bounds applies
 * them to every search. Operations on a closed table take an exclusive file lock first, and engine
 * errors are rethrown prefixed with the component name.
 */
#include "platform/paradox/TTable.h"

#include "platform/os/FileNames.h"
#include "platform/os/TDriveMap.h"
#include "platform/os/TWinPath.h"
#include "platform/paradox/EDBEngineError.h"
#include "platform/paradox/TPxCrypt.h"
#include "platform/paradox/TPxTableFile.h"
#include "platform/paradox/TSession.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Entry = TPxTableFile::Entry;

// A backslash, slash or colon means the name carries its own folder or drive.
bool HasFolder(const std::string& name) {
    return name.find_first_of("\\/:") != std::string::npos;
}

} // namespace

// New tables start on the program's default session.
TTable::TTable(TComponent* owner) : TDataSet(owner), session_(&TSession::Default()) {}

TTable::~TTable() {
    DestroyDataSet();
}

// Like the setters after it, this may only run while the table is closed.
void TTable::SetDatabaseName(const std::string& name) {
    CheckInactive();
    databaseName_ = name;
}

void TTable::SetTableName(const std::string& name) {
    CheckInactive();
    tableName_ = name;
}

void TTable::SetTableType(TTableType type) {
    CheckInactive();
    tableType_ = type;
}

void TTable::SetExclusive(bool exclusive) {
    CheckInactive();
    exclusive_ = exclusive;
}

void TTable::SetReadOnly(bool readOnly) {
    CheckInactive();
    readOnly_ = readOnly;
}

void TTable::SetSession(TSession* session) {
    CheckInactive();
    // A null session falls back to the default, so session_ is never null.
    session_ = session != nullptr ? session : &TSession::Default();
}

void TTable::CheckTableName() const {
    if (tableName_.empty()) {
        Error("Missing TableName property");
    }
    if (tableType_ != ttDefault && tableType_ != ttParadox) {
        Error("Only Paradox tables are supported");
    }
}

// Adds .DB when the name has no extension. Unless the name carries its own folder, it goes into
// the alias's folder, else the database name taken as a folder, else the current directory. The
// result is then mapped to a native path.
std::string TTable::TablePath() const {
    CheckTableName();
    std::string name = tableName_;
    if (ExtractFileExt(name).empty()) {
        name += ".DB";
    }
    std::string full;
    if (HasFolder(name)) {
        full = name;
    } else {
        std::string folder = session_->ResolveFolder(databaseName_);
        if (folder.empty()) {
            folder = TDriveMap::CurrentDir();
        }
        // A native folder is joined with '/', any other folder with a backslash, before the drive
        // map resolves the result.
        if (TWinPath::IsNative(folder)) {
            full = (folder.back() == '/' ? folder : folder + "/") + name;
        } else {
            full = IncludeTrailingBackslash(folder) + name;
        }
    }
    std::string native;
    try {
        native = TDriveMap::Current()->Resolve(full).Native;
    } catch (const Exception& e) {
        Error(e.Message());
    }
    // Table names are matched without regard to case, native paths included.
    if (!TPxFile::Exists(native)) {
        // If the exact name is missing, the folder is scanned for a name equal apart from case, so
        // 'orders.db' finds 'ORDERS.DB'. If nothing matches, or the folder cannot be listed, the
        // unmatched path is returned.
        fs::path p(native);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(p.parent_path(), error)) {
            if (SameName(entry.path().filename().string(), p.filename().string())) {
                return entry.path().string();
            }
        }
    }
    return native;
}

// Must be called inside a catch block. It rethrows the active exception with the same type, adding
// this component's name unless the component is unnamed or the message already starts with 'Name:
// '. Exceptions of other types pass through unchanged.
void TTable::Rethrow() const {
    auto prefixed = [this](const Exception& e) {
        return Name().empty() || e.Message().rfind(Name() + ": ", 0) == 0;
    };
    try {
        throw;
    } catch (const EDBEngineError& e) {
        if (prefixed(e)) {
            throw;
        }
        throw EDBEngineError(DatabaseErrorText(e.Message(), this));
    } catch (const EDatabaseError& e) {
        if (prefixed(e)) {
            throw;
        }
        throw EDatabaseError(DatabaseErrorText(e.Message(), this));
    }
}

// Any database error while building the path, such as a missing table name, counts as not
// existing.
bool TTable::Exists() const {
    try {
        return TPxFile::Exists(TablePath());
    } catch (const EDatabaseError&) {
        return false;
    }
}

// A zero key means the table is unencrypted; otherwise some session password must derive exactly
// the table's key.
void TTable::CheckPassword(const TPxTableFile& file) const {
    if (file.CryptKey() == 0) {
        return;
    }
    for (const std::string& password : session_->Passwords()) {
        if (TPxCrypt::KeyFromPassword(password) == file.CryptKey()) {
            return;
        }
    }
    Error("Invalid password for table " + tableName_);
}

// ---------------------------------------------------------------- open and close

void TTable::InternalOpen() {
    // The file lock is taken before the shared table is opened. It is exclusive for an exclusive
    // open and shared otherwise, so an exclusive holder elsewhere blocks every open here.
    std::string path = TablePath();
    if (!TPxFile::Exists(path)) {
        Error("Table " + tableName_ + " does not exist (" + path + ")");
    }
    try {
        lock_ = TPxFile(path, TPxFile::Access::Read);
        if (!lock_.TryLock(exclusive_ ? TPxFile::Lock::Exclusive : TPxFile::Lock::Shared)) {
            lock_.Close();
            Error("Table " + tableName_ + " is busy: it is open exclusively elsewhere" +
                  std::string(exclusive_ ? " or in use" : ""));
        }
        file_ = session_->OpenTable(path, !readOnly_);
        CheckPassword(*file_);
    } catch (const EDatabaseError&) {
        // On failure the table and lock are released so the dataset stays closed, then the error
        // is rethrown with this component's name.
        file_.reset();
        lock_.Close();
        Rethrow();
    }
    // A fresh open starts in order 0 with no range, before the first row.
    file_->FillFieldDefs(FieldDefs());
    file_->FillIndexDefs(IndexDefs());
    order_ = 0;
    hasLow_ = hasHigh_ = false;
    where_ = Where::Before;
}

// Dropping file_ releases this table's share; the session prunes the cache entry once no table
// holds it.
void TTable::InternalClose() {
    file_.reset();
    lock_.Close();
}

void TTable::InternalRefresh() {}

// ---------------------------------------------------------------- cursor

void TTable::Bounds(size_t& low, size_t& high) const {
    // low is the first entry whose key prefix is not below low_, and high is the first whose
    // prefix is above high_, both found by binary search. With keys A, B, C, D and the range B..C,
    // low is 1 and high is 3. Comparing only the prefix lets a partial key cover every row that
    // starts with it.
    const TPxOrderList& entries = file_->Entries(order_);
    low = 0;
    high = entries.size();
    if (hasLow_) {
        low = static_cast<size_t>(std::partition_point(entries.begin(), entries.end(),
                                                       [&](const Entry& e) {
                                                           return e.first.compare(0, low_.size(),
                                                                                  low_) < 0;
                                                       }) -
                                  entries.begin());
    }
    if (hasHigh_) {
        high = static_cast<size_t>(std::partition_point(entries.begin(), entries.end(),
                                                        [&](const Entry& e) {
                                                            return e.first.compare(0, high_.size(),
                                                                                   high_) <= 0;
                                                        }) -
                                   entries.begin());
    }
    // An inverted range becomes empty instead of giving a negative count.
    high = std::max(low, high);
}

// Records the entry's id, key and position; later moves use them to find the cursor again. A
// position past the end throws std::out_of_range from at().
void TTable::Place(size_t position) {
    const Entry& entry = file_->Entries(order_).at(position);
    where_ = Where::On;
    id_ = entry.second;
    key_ = entry.first;
    position_ = position;
}

// Where the cursor's key falls in the order: the first entry past it (after)
// or the first not before it. While the entry the cursor was last placed on
// is still its row, and no neighbour shares its key, that answers without a
// search, so reading on through a table costs no search per row.
size_t TTable::KeyPosition(const TPxOrderList& entries, bool after) const {
    // With keys A, B, C and the cursor on B at position 1, 'after' gives 2 and 'before' gives 1
    // without a search. When a neighbour shares the key, or the row has moved, the binary search
    // decides instead.
    const size_t at = position_;
    if (at < entries.size() && entries[at].second == id_ && entries[at].first == key_) {
        if (after && (at + 1 == entries.size() || entries[at + 1].first != key_)) {
            return at + 1;
        }
        if (!after && (at == 0 || entries[at - 1].first != key_)) {
            return at;
        }
    }
    auto it =
        after ? std::upper_bound(entries.begin(), entries.end(), key_,
                                 [](const std::string& k, const Entry& e) { return k < e.first; })
              : std::lower_bound(entries.begin(), entries.end(), key_,
                                 [](const Entry& e, const std::string& k) { return e.first < k; });
    return static_cast<size_t>(it - entries.begin());
}

void TTable::Read(TRecordBuffer& buffer) const {
    file_->Decode(id_, buffer);
}

void TTable::InternalFirst() {
    where_ = Where::Before;
}

void TTable::InternalLast() {
    where_ = Where::After;
}

// Holds the shared file's mutex for the whole move, while the entry list is read and the row
// decoded.
TGetResult TTable::GetRecord(TRecordBuffer& buffer, TGetMode mode) {
    std::lock_guard guard(file_->Mutex());
    const TPxOrderList& entries = file_->Entries(order_);
    size_t low = 0, high = 0;
    Bounds(low, high);
    auto keyLess = [](const Entry& e, const std::string& k) { return e.first < k; };
    // Next starts at low from before the first row, or past the current key when on a row, clamped
    // to the range. Reaching high leaves the cursor after the last row.
    if (mode == gmNext) {
        size_t p = low;
        if (where_ == Where::After) {
            return grEOF;
        }
        if (where_ == Where::On) {
            p = std::max(KeyPosition(entries, true), low);
        }
        if (p >= high) {
            where_ = Where::After;
            return grEOF;
        }
        Place(p);
    } else if (mode == gmPrior) {
        if (where_ == Where::Before) {
            return grBOF;
        }
        size_t p = high;
        if (where_ == Where::On) {
            p = std::min(KeyPosition(entries, false), high);
        }
        if (p <= low) {
            where_ = Where::Before;
            return grBOF;
        }
        Place(p - 1);
    } else {
        // Current rereads the row the cursor stands on.
        if (where_ == Where::Before) {
            return grBOF;
        }
        if (where_ == Where::After) {
            return grEOF;
        }
        if (!file_->HasRow(id_)) {
            // The row went away: stand on the one that took its place.
            size_t p = static_cast<size_t>(
                std::lower_bound(entries.begin(), entries.end(), key_, keyLess) - entries.begin());
            // For example, deleting B from A, B, C lands on C. If the landing entry lies outside
            // the range, there is no current row and the cursor moves after the end.
            if (p < low || p >= high) {
                where_ = Where::After;
                return grEOF;
            }
            Place(p);
        }
    }
    Read(buffer);
    return grOK;
}

void TTable::InternalGotoBookmark(const TBookmark& bookmark) {
    // The bookmark carries the row id; the sort key is recomputed in the current order so later
    // moves can search from it.
    uint64_t id = TPxTableFile::IdOf(bookmark);
    std::lock_guard guard(file_->Mutex());
    if (!file_->HasRow(id)) {
        Error("Record not found (it was deleted)");
    }
    where_ = Where::On;
    id_ = id;
    key_ = file_->SortKeyOf(order_, id);
}

bool TTable::InternalBookmarkValid(const TBookmark& bookmark) {
    uint64_t id = TPxTableFile::IdOf(bookmark);
    std::lock_guard guard(file_->Mutex());
    if (!file_->HasRow(id)) {
        return false;
    }
    std::string key = file_->SortKeyOf(order_, id);
    // A bookmark is valid only while its row exists and its key prefix lies inside the current
    // range.
    bool inLow = !hasLow_ || key.compare(0, low_.size(), low_) >= 0;
    bool inHigh = !hasHigh_ || key.compare(0, high_.size(), high_) <= 0;
    return inLow && inHigh;
}

// Counts only the rows inside the range.
int TTable::InternalGetRecordCount() {
    std::lock_guard guard(file_->Mutex());
    size_t low = 0, high = 0;
    Bounds(low, high);
    return static_cast<int>(high - low);
}

int TTable::InternalGetRecNo() {
    std::lock_guard guard(file_->Mutex());
    if (where_ != Where::On) {
        return -1;
    }
    const TPxOrderList& entries = file_->Entries(order_);
    size_t low = 0, high = 0;
    Bounds(low, high);
    // The record number is the index of the first entry with the cursor's key, counted from the
    // range start and starting at 1.
    auto it = std::lower_bound(entries.begin(), entries.end(), key_,
                               [](const Entry& e, const std::string& k) { return e.first < k; });
    return static_cast<int>(static_cast<size_t>(it - entries.begin()) - low) + 1;
}

void TTable::InternalSetRecNo(int recNo) {
    std::lock_guard guard(file_->Mutex());
    size_t low = 0, high = 0;
    Bounds(low, high);
    // recNo 1 is the first row of the range, so with low 5 and recNo 3, position 7 is placed.
    // Numbers below 1 or past the range raise an error.
    size_t p = low + static_cast<size_t>(recNo - 1);
    if (recNo < 1 || p >= high) {
        Error("Record number " + std::to_string(recNo) + " out of range");
    }
    Place(p);
}

// ---------------------------------------------------------------- editing

bool TTable::InternalCanModify() const {
    // Editing needs a table that was not set read-only, is open, and whose shared file was opened
    // for writing; the last depends on the process having write access.
    return !readOnly_ && file_ && file_->Writable();
}

void TTable::InternalPost(TRecordBuffer& buffer, bool inserting) {
    if (!InternalCanModify()) {
        Error("Table " + tableName_ + " is read-only");
    }
    std::lock_guard guard(file_->Mutex());
    uint64_t id = 0;
    try {
        // An id of 0 asks for a new row; otherwise the bookmark names the row to replace.
        // Afterwards the cursor stands on the posted row, at its key in the current order.
        id = file_->Post(inserting ? 0 : TPxTableFile::IdOf(buffer.Bookmark), buffer);
    } catch (const EDatabaseError&) {
        Rethrow();
    }
    where_ = Where::On;
    id_ = id;
    key_ = file_->SortKeyOf(order_, id);
}

void TTable::InternalDelete() {
    if (!InternalCanModify()) {
        Error("Table " + tableName_ + " is read-only");
    }
    std::lock_guard guard(file_->Mutex());
    // Only a row the cursor stands on can be deleted.
    if (where_ != Where::On) {
        Error("No current record to delete");
    }
    try {
        file_->Delete(id_);
    } catch (const EDatabaseError&) {
        Rethrow();
    }
    // The cursor keeps the deleted row's key: reading "current" now finds the
    // row that followed it.
}

std::string TTable::InternalReadBlob(const TRecordBuffer& buffer, int fieldIndex) {
    try {
        return file_->ReadBlob(buffer.Native, fieldIndex);
    } catch (const EDatabaseError&) {
        Rethrow();
    }
}

// ---------------------------------------------------------------- indexes

void TTable::InternalSwitchIndex(const TIndexDef* index) {
    // A negative order means the file has no such index.
    int order = file_->OrderOf(index);
    if (order < 0) {
        Error("Index " + (index != nullptr ? index->Name : std::string()) + " not found");
    }
    order_ = order;
    hasLow_ = hasHigh_ = false;
    // The cursor stays on its row with the key recomputed for the new order. A cursor off any row,
    // or on a row since deleted, goes before the first row. Any range is dropped, since its keys
    // were encoded for the old order.
    if (where_ == Where::On && file_->HasRow(id_)) {
        key_ = file_->SortKeyOf(order_, id_);
    } else {
        where_ = Where::Before;
    }
}

bool TTable::InternalGotoKey(const std::vector<TVariant>& key, bool nearest) {
    std::lock_guard guard(file_->Mutex());
    std::string wanted;
    try {
        // The values are encoded into the current order's key form, which may be shorter than a
        // full key.
        wanted = file_->SearchKey(order_, key);
    } catch (const EDatabaseError&) {
        Rethrow();
    }
    const TPxOrderList& entries = file_->Entries(order_);
    size_t low = 0, high = 0;
    Bounds(low, high);
    auto first = entries.begin() + static_cast<long>(low);
    auto last = entries.begin() + static_cast<long>(high);
    // Searches only inside the range for the first entry whose prefix is not below the wanted key.
    // Wanted 'B' among A, BA, BB, C stops at BA and counts as a match. With nearest set, the
    // cursor moves there even without a match, or after the end when every key is smaller;
    // otherwise a miss leaves the cursor where it was.
    auto it = std::partition_point(
        first, last, [&](const Entry& e) { return e.first.compare(0, wanted.size(), wanted) < 0; });
    bool equal = it != last && it->first.compare(0, wanted.size(), wanted) == 0;
    if (equal || nearest) {
        if (it == last) {
            where_ = Where::After;
        } else {
            Place(static_cast<size_t>(it - entries.begin()));
        }
    }
    return equal;
}

// Both bounds are encoded in the current order; if encoding fails, no range stays in force. The
// cursor then stands before the first row of the new range.
void TTable::InternalSetRange(const std::vector<TVariant>* low, const std::vector<TVariant>* high) {
    try {
        hasLow_ = low != nullptr;
        hasHigh_ = high != nullptr;
        low_ = hasLow_ ? file_->SearchKey(order_, *low) : std::string();
        high_ = hasHigh_ ? file_->SearchKey(order_, *high) : std::string();
    } catch (const EDatabaseError&) {
        hasLow_ = hasHigh_ = false;
        Rethrow();
    }
    where_ = Where::Before;
}

// Leaves the cursor where it is.
void TTable::InternalCancelRange() {
    hasLow_ = hasHigh_ = false;
}

// ---------------------------------------------------------------- table operations

std::shared_ptr<TPxTableFile> TTable::AcquireClosed(TPxFile& lock) const {
    // Opens the table for a structural operation while this dataset is closed. The exclusive lock
    // is handed back through lock, and the caller keeps it for as long as it uses the returned
    // table. A missing table, a busy file or a wrong password raises an error.
    std::string path = TablePath();
    if (!TPxFile::Exists(path)) {
        Error("Table " + tableName_ + " does not exist (" + path + ")");
    }
    lock = TPxFile(path, TPxFile::Access::Read);
    if (!lock.TryLock(TPxFile::Lock::Exclusive)) {
        Error("Table " + tableName_ + " is busy: it is open elsewhere");
    }
    // The table is requested for writing; whether it ends up writable still depends on the file's
    // access rights.
    std::shared_ptr<TPxTableFile> file = session_->OpenTable(path, true);
    CheckPassword(*file);
    return file;
}

void TTable::CreateTable() {
    CreateTable(std::string());
}

void TTable::CreateTable(const std::string& password) {
    CheckInactive();
    std::string path = TablePath();
    TPxFile busy;
    // An existing file at the path must be free: it is locked exclusively while Create runs, and
    // that lock is released before AcquireClosed takes its own.
    if (TPxFile::Exists(path)) {
        busy = TPxFile(path, TPxFile::Access::Read);
        if (!busy.TryLock(TPxFile::Lock::Exclusive)) {
            Error("Table " + tableName_ + " is busy: it is open elsewhere");
        }
    }
    try {
        TPxTableFile::Create(path, FieldDefs(), IndexDefs(), password);
        busy.Close();
        // The password joins the session, so AcquireClosed's password check and later opens accept
        // the new encrypted table.
        if (!password.empty()) {
            session_->AddPassword(password);
        }
        // Every index that is not primary is added afterwards through the reopened table.
        bool secondary = std::any_of(IndexDefs().List().begin(), IndexDefs().List().end(),
                                     [](const TIndexDef& d) { return !(d.Options & ixPrimary); });
        if (secondary) {
            TPxFile lock;
            std::shared_ptr<TPxTableFile> file = AcquireClosed(lock);
            for (const TIndexDef& def : IndexDefs().List()) {
                if (!(def.Options & ixPrimary)) {
                    file->AddIndex(def);
                }
            }
        }
    } catch (const EDatabaseError&) {
        Rethrow();
    }
}

void TTable::EmptyTable() {
    try {
        // An open table is emptied through its shared file and the cursor returns to the first
        // row; a closed table is locked exclusively first.
        if (Active()) {
            CheckBrowseMode();
            if (!InternalCanModify()) {
                Error("Table " + tableName_ + " is read-only");
            }
            file_->Empty();
            First();
            return;
        }
        TPxFile lock;
        AcquireClosed(lock)->Empty();
    } catch (const EDatabaseError&) {
        Rethrow();
    }
}

void TTable::DeleteTable() {
    CheckInactive();
    std::string path = TablePath();
    if (!TPxFile::Exists(path)) {
        Error("Table " + tableName_ + " does not exist (" + path + ")");
    }
    TPxFile lock(path, TPxFile::Access::Read);
    if (!lock.TryLock(TPxFile::Lock::Exclusive)) {
        Error("Table " + tableName_ + " is busy: it is open elsewhere");
    }
    try {
        // Holds the exclusive lock while every file of the table's family is removed.
        for (const std::string& file : TPxTableFile::FamilyFiles(path)) {
            TPxFile::Remove(file);
        }
    } catch (const EDatabaseError&) {
        Rethrow();
    }
}

void TTable::RenameTable(const std::string& newTableName) {
    CheckInactive();
    std::string path = TablePath();
    if (!TPxFile::Exists(path)) {
        Error("Table " + tableName_ + " does not exist (" + path + ")");
    }
    // Only the stem of the new name's file part is used, so the family stays in its folder;
    // 'NEW.DB' gives NEW.
    std::string newStem = fs::path(ExtractFileName(newTableName)).stem().string();
    if (newStem.empty()) {
        Error("Invalid table name '" + newTableName + "'");
    }
    std::string folder = fs::path(path).parent_path().string();
    std::vector<std::string> files = TPxTableFile::FamilyFiles(path);
    std::string stem = fs::path(path).stem().string();
    // The new name must be free for every file of the family.
    TTable probe(nullptr);
    probe.SetSession(session_);
    probe.SetTableName(folder + "/" + newStem + ".DB");
    // A case-only rename to the same stem is allowed even though the probe finds the table itself.
    if (probe.Exists() && !SameName(newStem, stem)) {
        Error("Table " + newStem + " already exists");
    }
    TPxFile lock(path, TPxFile::Access::Read);
    if (!lock.TryLock(TPxFile::Lock::Exclusive)) {
        Error("Table " + tableName_ + " is busy: it is open elsewhere");
    }
    try {
        for (const std::string& file : files) {
            std::string extension = fs::path(file).extension().string();
            std::string target = folder + "/" + newStem + extension;
            if (SameName(file, target)) {
                TPxFile::Rename(file, target);
            } else {
                TPxFile::RenameNoReplace(file, target);
            }
        }
        // Syncs the folder once, after every file has been renamed.
        TPxFile::SyncFolder(folder);
    } catch (const EDatabaseError&) {
        Rethrow();
    }
    // The table name keeps its original extension, if it had one, so 'OLD.DB' renamed to 'NEW'
    // becomes 'NEW.DB'.
    std::string ext = ExtractFileExt(tableName_);
    tableName_ = newStem + (ext.empty() ? std::string() : ext);
}

void TTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                      const std::string& descFields) {
    // An open table gains the index through its shared file and its index definitions are
    // refreshed; a closed table is locked exclusively first.
    TIndexDef def(name, fields, options);
    def.DescFields = descFields;
    try {
        if (Active()) {
            CheckBrowseMode();
            if (!InternalCanModify()) {
                Error("Table " + tableName_ + " is read-only");
            }
            file_->AddIndex(def);
            file_->FillIndexDefs(IndexDefs());
            return;
        }
        TPxFile lock;
        std::shared_ptr<TPxTableFile> file = AcquireClosed(lock);
        file->AddIndex(def);
        file->FillIndexDefs(IndexDefs());
    } catch (const EDatabaseError&) {
        Rethrow();
    }
}

void TTable::DeleteIndex(const std::string& name) {
    try {
        if (Active()) {
            // The index the cursor is ordered by cannot be deleted while the table is open.
            if (SameName(IndexName(), name)) {
                Error("Cannot delete the index in use");
            }
            CheckBrowseMode();
            file_->DeleteIndex(name);
            file_->FillIndexDefs(IndexDefs());
            return;
        }
        TPxFile lock;
        std::shared_ptr<TPxTableFile> file = AcquireClosed(lock);
        file->DeleteIndex(name);
        file->FillIndexDefs(IndexDefs());
    } catch (const EDatabaseError&) {
        Rethrow();
    }
}

void TTable::FlushBuffers() {
    // There must be no pending edit before the buffers are written.
    CheckBrowseMode();
    try {
        file_->Flush();
    } catch (const EDatabaseError&) {
        Rethrow();
    }
}

void TTable::ReadDefinitions(const std::function<void(const TPxTableFile&)>& read) const {
    // Reads the definitions without opening the dataset, through a read-only share of the table
    // and without any file lock.
    std::string path = TablePath();
    if (!TPxFile::Exists(path)) {
        Error("Table " + tableName_ + " does not exist (" + path + ")");
    }
    try {
        read(*session_->OpenTable(path, false));
    } catch (const EDatabaseError&) {
        Rethrow();
    }
}

void TTable::UpdateFieldDefs() {
    // While the table is open, the definitions were already filled at open time or by index
    // changes, so nothing is reread.
    if (Active()) {
        return;
    }
    ReadDefinitions([&](const TPxTableFile& file) { file.FillFieldDefs(FieldDefs()); });
}

void TTable::UpdateIndexDefs() {
    if (Active()) {
        return;
    }
    ReadDefinitions([&](const TPxTableFile& file) { file.FillIndexDefs(IndexDefs()); });
}
