/*
 * Checks Paradox tables against the structure held in three schema tables and repairs them.
 * RunGroupCheckup walks checkout.db for one group, joins each row's root alias or folder with its
 * sub-folder into a path, and hands each item to CheckTable. A missing table is made from
 * fields.db and indices.db; an existing one is assessed, its wrong indexes are deleted and added
 * again, and a table with wrong fields is moved aside, made anew and refilled from the backup. The
 * four TTable members are reused by every step, so each step closes and re-aims a table before
 * opening it, and the recursive lock lets locked public methods call one another.
 */
#include "core/TCheckDatabase.h"

#include "core/EUserMessage.h"
#include "core/FileHelpers.h"
#include "core/FileUtils.h"
#include "core/GPSTimeStamp.h"
#include "core/OperatorText.h"
#include "platform/app/TApplication.h"
#include "platform/data/TBatchMove.h"
#include "platform/gui/TStrings.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <vector>

namespace {

// Shown to the operator when checkout.db itself cannot be opened or walked; the details go only to
// the log.
const char* kGroupProblem = "There was a problem installing/upgrading tables on this machine.  "
                            "Please contact your vendor for assistance";
// Shown when one table could not be checked or made; CheckTable raises it after logging the
// details.
const char* kTableProblem = "There was a problem installing/upgrading tables on this machine.  "
                            "Please see your vendor for assistance";

// One fields.db row: name, type, size and required flag of an expected field, its 1-based
// position, and for a renamed field the name the old table used.
struct TFieldRow {
    std::string Name;
    TFieldType Type = ftUnknown;
    int Size = 0;
    bool Required = false;
    int FieldNo = 0;
    std::string PreviousName;
};

// One indices.db row; an empty Name stands for the primary index, and Options is the stored
// integer cast to the option set.
struct TIndexRow {
    std::string Name;
    std::string Fields;
    TIndexOptions Options = 0;
};

// Every logged or shown text goes through Translate with context 0.
std::string T(const char* text) {
    return Translate(0, text);
}

// The schema rows of one table, whatever the schema tables' own indexes.
template <class Row, class Read>
std::vector<Row> SchemaRows(TTable& table, const TDatabaseGroupItem& item, Read read) {
    // Scans the whole table instead of seeking, so the schema tables' own indexes do not matter;
    // the group name matches case-insensitively, the TableID exactly, and rows keep the scan
    // order. The caller opens and closes the table.
    std::vector<Row> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        if (SameText(table.FieldByName("GroupName").AsString(), item.GroupName) &&
            table.FieldByName("TableID").AsInteger() == item.TableID) {
            rows.push_back(read(table));
        }
    }
    return rows;
}

std::vector<TFieldRow> FieldRows(TTable& table, const TDatabaseGroupItem& item) {
    auto rows = SchemaRows<TFieldRow>(table, item, [](TTable& t) {
        TFieldRow row;
        row.Name = t.FieldByName("FieldName").AsString();
        row.Type = static_cast<TFieldType>(t.FieldByName("FieldType").AsInteger());
        row.Size = t.FieldByName("DataSize").AsInteger();
        row.Required = t.FieldByName("IsRequired").AsBoolean();
        row.FieldNo = t.FieldByName("FieldNo").AsInteger();
        row.PreviousName = t.FieldByName("PreviousName").AsString();
        return row;
    });
    // Ordered by FieldNo so that positions line up with the target table's FieldDefs; stable_sort
    // keeps scan order among equal numbers.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TFieldRow& a, const TFieldRow& b) { return a.FieldNo < b.FieldNo; });
    return rows;
}

std::vector<TIndexRow> IndexRows(TTable& table, const TDatabaseGroupItem& item) {
    // Left in scan order, which is the order AddIndices adds them in.
    return SchemaRows<TIndexRow>(table, item, [](TTable& t) {
        TIndexRow row;
        row.Name = t.FieldByName("IndexName").AsString();
        row.Fields = t.FieldByName("Fields").AsString();
        row.Options = static_cast<TIndexOptions>(t.FieldByName("Type").AsInteger());
        return row;
    });
}

// Drops the extension, so "Orders.db" gives "Orders", the stem used for masks over the table's
// companion files.
std::string BaseName(const std::string& tableName) {
    return ChangeFileExt(tableName, "");
}

// Case-insensitive test for the data (.DB) and memo (.MB) files, the two that DeleteIndexes keeps.
bool IsTableOrMemo(const std::string& name) {
    const std::string ext = UpperCase(ExtractFileExt(name));
    return ext == ".DB" || ext == ".MB";
}

// Swallows every exception so it can run in catch blocks and the destructor without hiding the
// error being handled.
void CancelAndClose(TTable& table) noexcept {
    try {
        if (table.Active()) {
            table.Cancel();
        }
        table.Close();
    } catch (...) {
    }
}

} // namespace

// Only the schema tables get their file names here; their folder is set from SchemaFolder at each
// use, and work_ is aimed per item by ResetWorkTable.
TCheckDatabase::TCheckDatabase(TComponent* owner)
    : checkout_(std::make_unique<TTable>(owner)), fields_(std::make_unique<TTable>(owner)),
      indices_(std::make_unique<TTable>(owner)), work_(std::make_unique<TTable>(owner)) {
    checkout_->SetTableName("checkout.db");
    fields_->SetTableName("fields.db");
    indices_->SetTableName("indices.db");
    for (TTable* t : {checkout_.get(), fields_.get(), indices_.get(), work_.get()}) {
        t->SetTableType(ttParadox);
    }
}

TCheckDatabase::~TCheckDatabase() {
    CloseTables();
}

// The lock keeps lines from different threads from interleaving in LogList; every line reaches the
// list, but only main-thread lines are shown.
void TCheckDatabase::Log(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (LogList != nullptr) {
        LogList->Add(line);
    }
    // The warning form is a window: only the main thread may show on it.
    if (Application->IsMainThread()) {
        ShowMessageFmt("%s", line);
    }
}

// The alias is stored even when resolving throws; defaultPath_ then keeps its previous value.
void TCheckDatabase::SetDefaultAlias(const std::string& aliasOrFolder) {
    std::lock_guard lock(mutex_);
    defaultAlias_ = aliasOrFolder;
    ResolveAliasPath(aliasOrFolder, defaultPath_);
}

// An alias wins over a folder of the same name; path is written only on success, otherwise it is
// left untouched.
void TCheckDatabase::ResolveAliasPath(const std::string& aliasOrFolder, std::string& path) const {
    TSession& session = TSession::Default();
    if (session.IsAlias(aliasOrFolder)) {
        path = session.AliasPath(aliasOrFolder);
    } else if (DirectoryExists(aliasOrFolder)) {
        path = aliasOrFolder;
    } else {
        throw ECheckDatabase("Unable to Locate Alias: " + aliasOrFolder);
    }
}

void TCheckDatabase::CheckGroup(const std::string& group) {
    // RebuildFlag selects mode 1, which deletes each table's indexes before its check.
    RunGroupCheckup(RebuildFlag ? 1 : 0, group);
}

// A failure of one table is logged and the walk goes on; only a failure opening or walking
// checkout.db itself becomes the EUserMessage.
void TCheckDatabase::RunGroupCheckup(int mode, const std::string& group) {
    std::lock_guard lock(mutex_);
    TTable& checkout = *checkout_;
    try {
        // Closed first because checkout_ may still be open from an earlier call or aimed at
        // another folder.
        checkout.Close();
        checkout.SetDatabaseName(SchemaFolder);
        checkout.Open();
        Log("^^^^^^^^^^^^^^^^^^^^^^^^" + group);
        Log(T("Starting Tables Checkup for group:") + " " + group);
        for (checkout.First(); !checkout.Eof(); checkout.Next()) {
            if (!SameText(checkout.FieldByName("GroupName").AsString(), group)) {
                continue;
            }
            TDatabaseGroupItem item;
            item.GroupName = group;
            item.TableName = checkout.FieldByName("TableName").AsString();
            item.TableID = checkout.FieldByName("ID").AsInteger();
            const std::string alias = checkout.FieldByName("Aliasname").AsString();
            // Rows with an empty Aliasname hang below the path set by SetDefaultAlias; an alias
            // that cannot be resolved throws inside the inner try and so fails only this row.
            std::string root = defaultPath_;
            try {
                if (!alias.empty()) {
                    ResolveAliasPath(alias, root);
                }
                // Root and DB Path are joined as plain text and given a trailing backslash; a root
                // ending in a backslash and a DB Path starting with one meet as a double
                // backslash, which the next call handles.
                item.Path =
                    IncludeTrailingBackslash(root + checkout.FieldByName("DB Path").AsString());
                CollapseDoubleBackslashes(item.Path);
                if (mode == 1) {
                    DeleteIndexes(item);
                }
                CheckTable(item);
            } catch (const Exception& e) {
                Log("In DBCheck: " + GPSTimeStamp() + "  " + T("Failed to check table:") + " " +
                    item.Path + item.TableName + " " + T("with error:") + " " + e.Message());
            }
        }
    } catch (const Exception& e) {
        Log("In DBCheck: " + GPSTimeStamp() + e.Message());
        CancelAndClose(checkout);
        throw EUserMessage(T(kGroupProblem));
    }
    // Closed on the normal path too, so the schema table is not left open between group checks.
    CancelAndClose(checkout);
}

// Puts work_ back to closed, shared, writable, with no index selected and empty definitions, then
// aims it at the item; every step using work_ starts here so settings from an earlier step, such
// as AddIndices' exclusive mode, do not carry over.
void TCheckDatabase::ResetWorkTable(const TDatabaseGroupItem& item) {
    work_->Close();
    work_->SetExclusive(false);
    work_->SetReadOnly(false);
    work_->SetIndexName("");
    work_->FieldDefs().Clear();
    work_->IndexDefs().Clear();
    work_->SetDatabaseName(item.Path);
    work_->SetTableName(item.TableName);
}

void TCheckDatabase::CheckTable(const TDatabaseGroupItem& given) {
    std::lock_guard lock(mutex_);
    // A copy, because the root substitution changes the path only for this check.
    TDatabaseGroupItem item = given;
    try {
        if (!SubstituteRoot.empty()) {
            const std::string drive = ExtractFileDrive(item.Path);
            item.Path = SubstituteRoot + item.Path.substr(drive.size());
            CollapseDoubleBackslashes(item.Path);
        }
        fields_->Close();
        fields_->SetDatabaseName(SchemaFolder);
        indices_->Close();
        indices_->SetDatabaseName(SchemaFolder);
        ResetWorkTable(item);
        // The data file's presence decides between repairing and creating; a new table gets its
        // fields and then every schema index.
        if (FileExists(item.Path + item.TableName)) {
            CheckExisting(item);
        } else {
            MakeTable(*work_, item, true);
            AddIndices(item);
        }
    } catch (const Exception& e) {
        // Details go to the log; the caller gets only the operator message.
        Log("In StructRepair: " + GPSTimeStamp() + e.Message());
        CancelAndClose(*work_);
        throw EUserMessage(T(kTableProblem));
    }
}

// Fields come first: a rebuild adds the indexes itself, so indexes are added on their own only
// when the fields were right. After any repair the table is assessed once more, and a second
// failure is only logged.
void TCheckDatabase::CheckExisting(const TDatabaseGroupItem& item) {
    Log(T("Checking table:") + " " + item.TableName + " in " + item.Path);
    try {
        TAssessment first = Assess(item);
        if (first.FieldsWrong) {
            RebuildTable(item);
        } else if (first.IndexesWrong) {
            AddIndices(item);
        }
        if (first.FieldsWrong || first.IndexesWrong) {
            const TAssessment again = Assess(item);
            if (again.FieldsWrong || again.IndexesWrong) {
                Log(T("Check Failed after Table Correction."));
            }
        }
    } catch (const ETableNotCopiedOut&) {
    } catch (const Exception& e) {
        Log(Format(T("Check of Table failed with error: %s"), e.Message()));
    }
    CancelAndClose(*work_);
}

TCheckDatabase::TAssessment TCheckDatabase::Assess(const TDatabaseGroupItem& item) {
    // The OpenFailed flag is recorded but not read by CheckExisting; a table that would not open
    // counts as having wrong indexes.
    TAssessment result;
    ResetWorkTable(item);
    try {
        work_->Open();
    } catch (const Exception&) {
        result.OpenFailed = true;
    }
    // IndexesWrong reports true for a closed work table, so a failed open always leads to deleting
    // the index files.
    result.IndexesWrong = IndexesWrong(item);
    if (result.IndexesWrong) {
        work_->Close();
        DeleteIndexes(item);
    }
    // Runs with work_ closed when the open failed or the indexes were deleted; FieldsWrong then
    // reads the definitions through UpdateFieldDefs.
    result.FieldsWrong = FieldsWrong(item);
    if (result.IndexesWrong && !result.FieldsWrong) {
        DeleteIndexes(item);
    }
    work_->Close();
    return result;
}

// Each schema row is looked up by name, or as the primary index when its name is empty, and
// compared on its field list (case-insensitive) and exact option set. All rows are checked so that
// every mismatch is logged; indexes on the table that the schema does not list are not reported.
bool TCheckDatabase::IndexesWrong(const TDatabaseGroupItem& item) {
    if (!work_->Active()) {
        return true;
    }
    indices_->Open();
    const std::vector<TIndexRow> rows = IndexRows(*indices_, item);
    indices_->Close();
    const TIndexDefs& defs = work_->IndexDefs();
    bool wrong = false;
    for (const TIndexRow& row : rows) {
        const TIndexDef* def = row.Name.empty() ? defs.FindPrimary() : defs.Find(row.Name);
        if (def == nullptr) {
            Log(Format(T("Index verification failed because index: %s is missing"), row.Name));
            wrong = true;
        } else if (!SameText(def->Fields, row.Fields)) {
            Log(Format(T("Index verification failed for index: %s. Fields mismatch: %s"), def->Name,
                       row.Fields));
            wrong = true;
        } else if (def->Options != row.Options) {
            Log(Format(T("Index verification failed because indexed options %d for index %s are "
                         "mismatched"),
                       static_cast<int>(def->Options), row.Name));
            wrong = true;
        }
    }
    return wrong;
}

// Compares by position: the row with FieldNo 3 must match FieldDefs entry 2 in name
// (case-insensitive), size and type. It stops at the first mismatch, fields past the schema rows
// are not looked at, and an exception while reading counts as wrong.
bool TCheckDatabase::FieldsWrong(const TDatabaseGroupItem& item) {
    try {
        if (!work_->Active()) {
            work_->UpdateFieldDefs();
        }
        fields_->Open();
        const std::vector<TFieldRow> rows = FieldRows(*fields_, item);
        fields_->Close();
        const TFieldDefs& defs = work_->FieldDefs();
        for (const TFieldRow& row : rows) {
            const int at = row.FieldNo - 1;
            // A FieldNo outside 1..Count gives an empty name, which is reported as a name
            // mismatch.
            const std::string actual = at >= 0 && at < defs.Count() ? defs[at].Name : std::string();
            if (actual.empty() || !SameText(actual, row.Name)) {
                Log(Format(T("Field verification failed for field: %s. Field Name mismatch: %s"),
                           row.Name, actual));
                return true;
            }
            if (defs[at].Size != row.Size) {
                Log(Format(T("Field verification failed for field: %s. Field Size mismatch: %d %d"),
                           row.Name, defs[at].Size, row.Size));
                return true;
            }
            if (defs[at].DataType != row.Type) {
                Log(Format(T("Field verification failed for field: %s. Field Type mismatch: %d %d"),
                           row.Name, static_cast<int>(defs[at].DataType),
                           static_cast<int>(row.Type)));
                return true;
            }
        }
        return false;
    } catch (const Exception& e) {
        Log(Format(T("Field verification failed on Exception: %s"), e.Message()));
        CancelAndClose(*fields_);
        return true;
    }
}

// Closes work_ first so its files are not held open, then deletes every file sharing the table's
// stem except its .DB and .MB; for Orders.db the mask is Orders.* and any other file matching it
// goes.
void TCheckDatabase::DeleteIndexes(const TDatabaseGroupItem& item) {
    std::lock_guard lock(mutex_);
    Log(T("Deleting indexes for table:") + " " + item.Path + item.TableName);
    work_->Close();
    const std::string mask = item.Path + BaseName(item.TableName) + ".*";
    for (const TSearchRec& rec : TFileSearch::List(mask, 0)) {
        if (!IsTableOrMemo(rec.Name)) {
            DeleteFile(item.Path + rec.Name);
        }
    }
}

void TCheckDatabase::RebuildIndexes(const TDatabaseGroupItem& item) {
    std::lock_guard lock(mutex_);
    // The following check runs on the table with its index files removed, and the lock is held
    // across both steps.
    DeleteIndexes(item);
    CheckTable(item);
}

// Field definitions follow FieldNo order; index definitions are cleared because indexes are added
// only after the table exists, by AddIndices.
void TCheckDatabase::DefineFields(TTable& table, const TDatabaseGroupItem& item) {
    fields_->Open();
    const std::vector<TFieldRow> rows = FieldRows(*fields_, item);
    fields_->Close();
    table.FieldDefs().Clear();
    for (const TFieldRow& row : rows) {
        table.FieldDefs().Add(row.Name, row.Type, row.Size, row.Required);
    }
    table.IndexDefs().Clear();
}

// Creates the folder tree when needed; with create false only the definitions are loaded.
// OnTableMade is called in both cases, after the table is closed.
void TCheckDatabase::MakeTable(TTable& table, const TDatabaseGroupItem& item, bool create) {
    Log(T("Making table:") + " " + item.Path + item.TableName);
    if (!DirectoryExists(item.Path)) {
        ForceDirectories(item.Path);
    }
    table.Close();
    table.SetDatabaseName(item.Path);
    table.SetTableName(item.TableName);
    DefineFields(table, item);
    if (create) {
        table.CreateTable();
    }
    table.Close();
    if (OnTableMade) {
        OnTableMade(this, item);
    }
}

void TCheckDatabase::AddIndices(const TDatabaseGroupItem& item) {
    Log(Format(T("Adding new Indices for Table: %s%s"), item.Path, item.TableName));
    indices_->Open();
    const std::vector<TIndexRow> rows = IndexRows(*indices_, item);
    indices_->Close();
    ResetWorkTable(item);
    work_->SetExclusive(true);
    try {
        work_->Open();
        for (const TIndexRow& row : rows) {
            work_->AddIndex(row.Name, row.Fields, row.Options);
        }
    } catch (...) {
        CancelAndClose(*work_);
        work_->SetExclusive(false);
        throw;
    }
    work_->Close();
    work_->SetExclusive(false);
}

// Renames the table's files to a backup name that is not taken yet (an
// earlier backup that could not be copied back is never overwritten), or
// copies them there when renaming fails. Returns the backup's table name.
std::string TCheckDatabase::MoveTableAside(const TDatabaseGroupItem& item) {
    const std::string base = BaseName(item.TableName);
    std::string backupBase = base + "_back";
    // Tries Orders_back, then Orders_back1, Orders_back2 and so on, until no file with that stem
    // exists in the folder.
    for (int n = 1; !TFileSearch::List(item.Path + backupBase + ".*", 0).empty(); ++n) {
        backupBase = base + "_back" + std::to_string(n);
    }
    const std::string backupName = backupBase + ".db";
    try {
        // work_ was aimed at the item by RebuildTable's ResetWorkTable; the rename moves the
        // table's files to the backup name.
        work_->RenameTable(backupName);
        return backupName;
    } catch (const Exception& e) {
        Log(T("Failed to rename table:") + " " + item.Path + item.TableName + " " +
            T("with error:") + " " + e.Message());
    }
    // Fallback copy of the data file; the memo file is copied only when the data file really was
    // copied, so an up-to-date data copy skips the memo.
    const int copied = CopyFileIfNewer(item.Path + item.TableName, item.Path + backupName);
    if (copied == cfCopied && FileExists(item.Path + base + ".mb")) {
        CopyFileIfNewer(item.Path + base + ".mb", item.Path + backupBase + ".mb");
    }
    // Any result other than copied or up to date leaves the originals in place and stops the
    // rebuild.
    if (copied != cfCopied && copied != cfUpToDate) {
        throw ETableNotCopiedOut("file to be built can't be copied out");
    }
    // The originals are deleted only after a good copy, freeing the name for MakeTable.
    DeleteMatchingFiles(item.Path + base + ".*");
    return backupName;
}

void TCheckDatabase::RebuildTable(const TDatabaseGroupItem& item) {
    // Order matters: the old table must be out of the way before MakeTable creates one under the
    // same name, and records go back before indexes are added.
    Log(T("Rebuilding table:") + " " + item.Path + item.TableName);
    ResetWorkTable(item);
    if (!DirectoryExists(item.Path)) {
        // Checked before anything is moved, so an unreachable folder leaves the table untouched.
        throw EInOutError("Cannot reach the folder " + item.Path);
    }
    const std::string backupName = MoveTableAside(item);
    MakeTable(*work_, item, true);
    // The backup files are deleted only when every record was copied back; otherwise they stay
    // beside the new table.
    if (CopyBackRecords(item, backupName)) {
        if (!DeleteMatchingFiles(item.Path + BaseName(backupName) + ".*")) {
            Log(T("Failed to delete backup table for :") + " " + item.Path + item.TableName + " " +
                T("with error:") + " " + "the files could not be deleted");
        }
    }
    Log(T("Adding table Indices"));
    // A failure adding indexes is only logged; the rebuilt table stays without them.
    try {
        AddIndices(item);
    } catch (const Exception& e) {
        Log(T("Failed to add indices to table."));
        Log(Format(T("Exception causing failure: %s"), e.Message()));
    }
}

// Appends the backup's rows to the new table, field by field by name; a field
// renamed in the schema (its row names the old field as PreviousName) takes
// the old field's values. On failure the backup stays where it is.
bool TCheckDatabase::CopyBackRecords(const TDatabaseGroupItem& item,
                                     const std::string& backupName) {
    Log(T("copying back old records from:") + " " + backupName);
    // A local table with no owner, closed by CancelAndClose on failure.
    TTable backup(nullptr);
    backup.SetDatabaseName(item.Path);
    backup.SetTableName(backupName);
    try {
        fields_->Open();
        const std::vector<TFieldRow> rows = FieldRows(*fields_, item);
        fields_->Close();
        backup.SetReadOnly(true);
        backup.Open();
        ResetWorkTable(item);
        work_->Open();
        // For each new field, the old field it takes its values from (-1: none).
        std::vector<int> source(static_cast<size_t>(work_->FieldCount()), -1);
        // The batch move is used only when both tables have as many fields and each new field
        // takes its values from the old field at the same position; old and new A, B, C give
        // sources 0, 1, 2. A renamed field at its old position still qualifies; a new field, a
        // dropped field or a changed order falls back to appending record by record.
        bool samePositions = backup.FieldCount() == work_->FieldCount();
        for (int i = 0; i < work_->FieldCount(); ++i) {
            const std::string& name = work_->Fields(i).FieldName();
            // A field of the same name wins; only when there is none is the schema's PreviousName
            // tried, and the last matching schema row decides.
            TField* old = backup.FindField(name);
            if (old == nullptr) {
                for (const TFieldRow& row : rows) {
                    if (SameText(row.Name, name) && !row.PreviousName.empty()) {
                        old = backup.FindField(row.PreviousName);
                    }
                }
            }
            source[i] = old != nullptr ? old->Index() : -1;
            samePositions = samePositions && source[i] == i;
        }
        if (samePositions) {
            TBatchMove move(nullptr);
            move.Source = &backup;
            move.Destination = work_.get();
            move.Execute();
        } else {
            for (backup.First(); !backup.Eof(); backup.Next()) {
                work_->Append();
                for (int i = 0; i < work_->FieldCount(); ++i) {
                    const int from = source[i];
                    // Null old values and fields without a source are skipped, leaving the
                    // appended record's field as Append made it.
                    if (from >= 0 && !backup.Fields(from).IsNull()) {
                        work_->Fields(i).Assign(backup.Fields(from));
                    }
                }
                work_->Post();
            }
        }
        backup.Close();
        work_->Close();
        return true;
    } catch (const Exception& e) {
        CancelAndClose(backup);
        CancelAndClose(*work_);
        CancelAndClose(*fields_);
        Log(T("Failed to copy back old records from:") + " " + backupName);
        Log(Format(T("Exception causing failure: %s"), e.Message()));
        return false;
    }
}

void TCheckDatabase::FindGroupTable(const std::string& group, const std::string& tableName,
                                    TDatabaseGroupItem& item) {
    std::lock_guard lock(mutex_);
    TTable& checkout = *checkout_;
    checkout.Close();
    checkout.SetDatabaseName(SchemaFolder);
    checkout.Open();
    for (checkout.First(); !checkout.Eof(); checkout.Next()) {
        if (SameText(checkout.FieldByName("GroupName").AsString(), group) &&
            checkout.FieldByName("TableName").AsString() == tableName) {
            item.GroupName = group;
            item.TableName = tableName;
            item.TableID = checkout.FieldByName("ID").AsInteger();
            break;
        }
    }
    checkout.Close();
}

int32_t TCheckDatabase::FindTableID(const std::string& group, const std::string& path,
                                    const std::string& tableName) {
    std::lock_guard lock(mutex_);
    TTable& checkout = *checkout_;
    checkout.Close();
    checkout.SetDatabaseName(SchemaFolder);
    checkout.Open();
    // Stays -1 when no row matches.
    int32_t id = -1;
    for (checkout.First(); !checkout.Eof(); checkout.Next()) {
        if (SameText(checkout.FieldByName("GroupName").AsString(), group) &&
            LowerCase(checkout.FieldByName("DB Path").AsString()) == LowerCase(path) &&
            LowerCase(checkout.FieldByName("TableName").AsString()) == LowerCase(tableName)) {
            id = checkout.FieldByName("ID").AsInteger();
            break;
        }
    }
    checkout.Close();
    return id;
}

// Used by the destructor; since CancelAndClose swallows errors, a failure closing one table does
// not stop the others.
void TCheckDatabase::CloseTables() {
    std::lock_guard lock(mutex_);
    for (TTable* t : {checkout_.get(), fields_.get(), indices_.get(), work_.get()}) {
        CancelAndClose(*t);
    }
}
