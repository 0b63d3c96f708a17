// Start-up verification and repair of the raw store ring.

#include "core/Diagnostics.h"
#include "core/FileHelpers.h"
#include "core/FileUtils.h"
#include "core/OperatorText.h"
#include "core/TCheckDatabase.h"
#include "core/TFixedDataTableHandler.h"
#include "platform/data/TField.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/TScopeGuard.h"

#include <cmath>
#include <limits>

namespace {

// Checker group under which the raw store tables are registered.
constexpr const char* kRawGroup = "RawData";
// File name of the store table inside each store folder.
constexpr const char* kStoreTable = "rawdata.db";

// Only text is translated. The suffix carries the format placeholders and is appended
// untranslated.
template <class... Args>
void Show(const char* text, const char* suffix, const Args&... args) {
    ShowMessageFmt(Translate(0, text) + suffix, args...);
}

} // namespace

// Copies the checker entry and points it at one folder's store table.
TDatabaseGroupItem TFixedDataTableHandler::StoreItem(const std::string& folder) const {
    TDatabaseGroupItem item = checkItem_;
    item.Path = IncludeTrailingBackslash(folder);
    item.TableName = kStoreTable;
    return item;
}

// PrepareCheckItem must run first because VerifyRing and the duplicate both use checkItem_.
// Templates come before the ring because missing stores are copied from the empty template.
// VerifyRing leaves storesIndexed_ false, so the file check thread starts whenever StartFileCheck
// is set. The result is read before the duplicate is verified, and a duplicate failure is only
// logged.
bool TFixedDataTableHandler::VerifyAndStart() {
    PrepareCheckItem();
    VerifyTemplates();
    VerifyRing(RawFileCount, checkItem_);
    if (StartFileCheck && !storesIndexed_) {
        StartFileCheckThread();
    }
    const bool verified = baseIsVerified_;
    if (duplicate_ != nullptr) {
        try {
            duplicate_->VerifyRing(duplicate_->RawFileCount, checkItem_);
        } catch (const Exception& e) {
            DebugMessage("Backup raw store failed to verify: " + e.Message());
        }
    }
    return verified;
}

void TFixedDataTableHandler::PrepareCheckItem() {
    // Without a checker, checkItem_ keeps whatever it held before.
    if (Checker == nullptr) {
        return;
    }
    Checker->CheckGroup(kRawGroup);
    TDatabaseGroupItem item;
    Checker->FindGroupTable(kRawGroup, "Rawdata.db", item);
    item.GroupName = kRawGroup;
    item.TableID = Checker->FindTableID(kRawGroup, "\\RAWTEMP\\", "RawData.db");
    checkItem_ = item;
}

// Missing profile databases are copied from their template. The empty store template is copied
// from the master when it is missing, or when it is empty and the master exists. EBadProtoType is
// thrown when there is nothing to copy from.
void TFixedDataTableHandler::VerifyTemplates() {
    if (!ProfileTemplateName.empty()) {
        const std::string profile = baseFolder_ + "\\" + ProfileFolderName;
        const std::string profileTemplate = TemplateBase() + "\\" + ProfileTemplateName;
        if (!DirectoryExists(profile)) {
            if (!DirectoryExists(profileTemplate)) {
                throw EBadProtoType("The profile prototype databases are missing!");
            }
            CopyFolder(profileTemplate, profile);
        }
    }
    Show("Verifying Data Templates", "");
    const std::string empty = EmptyTemplatePath();
    const std::string master = MasterTemplatePath();
    if (!DirectoryExists(empty)) {
        if (!DirectoryExists(master)) {
            throw EBadProtoType("The prototype databases are missing!");
        }
        CopyFolder(master, empty);
    } else if (IsFolderEmpty(empty) && DirectoryExists(master)) {
        if (IsFolderEmpty(master)) {
            throw EBadProtoType("The prototype databases are missing!");
        }
        CopyFolder(master, empty);
    }
    ResizeTemplate();
}

// Opens the empty template's table. If it cannot be opened, the template is wiped and recopied
// from the master, and EBadProtoType is thrown if the master is missing or empty. The table is
// then brought to exactly PreallocationRecordCount rows with consecutive RawIDs, all unfilled, so
// every store copied from it starts full size. The scope guard closes raw_ on every exit.
void TFixedDataTableHandler::ResizeTemplate() {
    const std::string empty = EmptyTemplatePath();
    const std::string master = MasterTemplatePath();
    PointRawAliasAt(empty);
    try {
        raw_->Open();
    } catch (const Exception&) {
        CancelQuietly(*raw_);
        DeleteFolderFiles(empty);
        if (!DirectoryExists(master) || IsFolderEmpty(master)) {
            throw EBadProtoType("The prototype databases are missing!");
        }
        CopyFolder(master, empty);
        raw_->Open();
    }
    const TScopeGuard cancel([this] { CancelQuietly(*raw_); });
    if (raw_->RecordCount() != PreallocationRecordCount) {
        Show("Resizing Templates", "");
        // Too many rows cannot be trimmed in place, so the table is emptied and renumbered from 1.
        if (raw_->RecordCount() > PreallocationRecordCount) {
            raw_->EmptyTable();
        }
        raw_->SetIndexName("");
        raw_->Last();
        // New rows continue from the last RawID. For example, with a count of 1000 and 998 rows
        // ending at 998, rows 999 and 1000 are appended.
        int32_t id = raw_->IsEmpty() ? 0 : raw_->FieldByName("RawID").AsInteger();
        while (raw_->RecordCount() < PreallocationRecordCount) {
            raw_->Append();
            raw_->FieldByName("RawID").SetAsInteger(++id);
            raw_->FieldByName("Filled").SetAsBoolean(false);
            raw_->Post();
        }
        raw_->FlushBuffers();
    }
}

void TFixedDataTableHandler::CheckStoreTable(const std::string& folder,
                                             const TDatabaseGroupItem& item) {
    // Nothing is checked without a checker or without a table file in the folder.
    if (Checker == nullptr || !FileExists(folder + "\\" + kStoreTable)) {
        return;
    }
    TDatabaseGroupItem store = item;
    store.Path = IncludeTrailingBackslash(folder);
    store.TableName = kStoreTable;
    Checker->CheckTable(store);
}

void TFixedDataTableHandler::CheckRingTables(int32_t count, const TDatabaseGroupItem& item,
                                             bool announce) {
    // Only the live store is announced. The live store and then stores 0 to count-1 are checked.
    if (announce && FileExists(StorePath(-1) + "\\" + kStoreTable)) {
        Show("Repairing table", " %s%s", StorePath(-1) + "\\", std::string(kStoreTable));
    }
    CheckStoreTable(StorePath(-1), item);
    for (int32_t i = 0; i < count; ++i) {
        CheckStoreTable(StorePath(i), item);
    }
}

void TFixedDataTableHandler::VerifyRing(int32_t count, const TDatabaseGroupItem& item) {
    // The handler's flag is cleared only when it is not the duplicate. It is set again only at the
    // very end, so an exception leaves it false.
    if (!isDuplicate_) {
        baseIsVerified_ = false;
    }
    verifyStarted_ = true;
    // Closes the checker's tables on every exit from this method, exceptions included.
    struct TCloseChecker {
        TCheckDatabase* Checker;
        ~TCloseChecker() {
            if (Checker != nullptr) {
                Checker->CloseTables();
            }
        }
    } closeChecker{Checker};

    CheckRingTables(count, item, true);

    int32_t next = 0;
    std::string highest;
    FindNextFolderNumber(baseFolder_, WorkFolderName, next, highest);
    // Missing stores above the next number are built from the empty template. For example, with
    // count 10 and next 6, stores 7, 8 and 9 are built.
    for (int32_t i = next + 1; i < count; ++i) {
        Show("Copying Store DB. File:", " %D", i);
        if (!DirectoryExists(StorePath(i))) {
            CopyFolder(EmptyTemplatePath(), StorePath(i));
        }
    }

    Show("Finding Current Data Store DB", "");
    // count + 1 means no gap has been found yet. The first missing store becomes current and any
    // later gap is rebuilt. For example, with count 5 and only store 2 missing, current is 2. If
    // stores 2 and 3 are both missing, 3 is built from the template.
    int32_t current = count + 1;
    for (int32_t i = 0; i < count; ++i) {
        if (DirectoryExists(StorePath(i))) {
            continue;
        }
        if (current == count + 1) {
            current = i;
        } else {
            Show("Building Current Data Store DB #:", " %d", i);
            CopyFolder(EmptyTemplatePath(), StorePath(i));
        }
    }
    // With no gap, the ring is full. The store with the oldest newest fix is chosen and its folder
    // is moved or removed so it can become the gap.
    if (current == count + 1) {
        current = OldestStore(count);
        RecoverFullRing(current);
    }
    currentFileNumber_ = current;

    if (!DirectoryExists(StorePath(-1))) {
        CopyFolder(EmptyTemplatePath(), StorePath(-1));
    }

    if (TestAllStores) {
        for (int32_t i = 0; i < count; ++i) {
            if (i != current) {
                Show("Testing Data Store DB:", " %d", i);
                reclaimBadDatabase(i);
            }
        }
    }
    // The live store is always tested. The other stores are tested only with TestAllStores, and
    // the current number is skipped.
    reclaimBadDatabase(-1);
    if (TestAllStores) {
        for (int32_t i = 0; i < count; ++i) {
            if (i != current) {
                TestStoreRows(i);
            }
        }
    }

    // A second, silent checker pass covers the stores that were replaced or padded above.
    CheckRingTables(count, item, false);
    FindCurrentRecord();

    {
        // The queue runs from the store after current and wraps round. For example, with count 5
        // and current 2 it is 3, 4, 0, 1. The mutex is held while the stack is rebuilt.
        std::lock_guard lock(indexMutex_);
        indexStack_.clear();
        const int32_t now = currentFileNumber_;
        for (int32_t i = now + 1; i < count; ++i) {
            indexStack_.push_back(i);
        }
        for (int32_t i = 0; i < now; ++i) {
            indexStack_.push_back(i);
        }
    }
    storesIndexed_ = false;
    baseIsVerified_ = true;
}

// Every store folder exists: a switch to the next store was cut short after
// RAW had been renamed, or a store was copied in by hand. The store with the
// oldest fixes is the one to record into next; nothing is deleted that a set
// aside can keep.
void TFixedDataTableHandler::RecoverFullRing(int32_t oldest) {
    Show("Recovering an empty Data Store DB", "");
    const std::string store = StorePath(oldest);
    // If the live store folder is missing, the oldest store is simply renamed to it, and its fixes
    // are kept.
    if (!DirectoryExists(StorePath(-1))) {
        RenamePath(store, StorePath(-1));
        return;
    }
    // A failed rename aside falls through to deleting the folder.
    if (setBadStoresAside_) {
        int32_t next = 0;
        std::string highest;
        FindNextFolderNumber(baseFolder_, WorkFolderName + "b", next, highest);
        try {
            RenamePath(store, baseFolder_ + "\\" + WorkFolderName + "b" + std::to_string(next));
            return;
        } catch (const Exception&) {
        }
    }
    DeleteFolderFiles(store);
    // A folder that cannot be removed raises EInOutError carrying the OS error code.
    if (!RemoveDir(store)) {
        const int code = GetLastError();
        throw EInOutError(EOSError::Describe("Cannot remove", store, code), code);
    }
}

// Scores each store by its newest non-null GPSNow and returns the store with the lowest score. A
// store with no times scores -1, so it beats any store that has fixes. Ties go to the lower
// number, and unreadable stores are skipped. For example, newest times of 45000.5, 44999.2 and
// 45000.1 pick store 1.
int32_t TFixedDataTableHandler::OldestStore(int32_t count) {
    int32_t oldest = 0;
    double oldestTime = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < count; ++i) {
        TTable store(nullptr);
        store.SetDatabaseName(StorePath(i));
        store.SetTableName(raw_->TableName());
        store.SetReadOnly(true);
        try {
            store.Open();
            double newest = -1;
            for (store.First(); !store.Eof(); store.Next()) {
                const TField& t = store.FieldByName("GPSNow");
                if (!t.IsNull()) {
                    newest = std::max(newest, t.AsDateTime());
                }
            }
            if (newest < oldestTime) {
                oldestTime = newest;
                oldest = i;
            }
        } catch (const Exception&) {
            // An unreadable store is tested and set aside later.
        }
    }
    return oldest;
}

// A store is reclaimed when it has more rows than the preallocation, when its last RawID exceeds
// its row count, or when it cannot be read. Otherwise it is padded to full size. For example, with
// a count of 1000, 990 rows ending at RawID 990 get rows 991 to 1000 appended, while 990 rows
// ending at 995 are reclaimed.
void TFixedDataTableHandler::TestStoreRows(int32_t number) {
    PointRawAliasAt(StorePath(number));
    bool reclaim = false;
    try {
        raw_->Open();
        const int rows = raw_->RecordCount();
        if (rows > PreallocationRecordCount) {
            Show("Reclaiming Data Store DB:", " %d", number);
            reclaim = true;
        } else {
            Show("Checking Data Store DB:", " %d", number);
            raw_->SetIndexName("");
            raw_->Last();
            int32_t id = raw_->IsEmpty() ? 0 : raw_->FieldByName("RawID").AsInteger();
            if (rows < id) {
                reclaim = true;
            } else {
                while (raw_->RecordCount() < PreallocationRecordCount) {
                    raw_->Append();
                    raw_->FieldByName("RawID").SetAsInteger(++id);
                    raw_->FieldByName("Filled").SetAsBoolean(false);
                    raw_->Post();
                }
            }
        }
    } catch (const Exception&) {
        reclaim = true;
    }
    CancelQuietly(*raw_);
    if (reclaim) {
        // Rows numbered past their count cannot be put right in place.
        DebugMessage(Format("calling BackAndReplaceBadRawDirectory because store %d failed its row "
                            "check",
                            number));
        BackAndReplaceBadRawDirectory(StorePath(number));
    }
}

// Walks the live store in RawID order and expects each RawID to equal its row position. The first
// unfilled row is where recording resumes. For example, if rows 1 to 41 are filled and row 42 is
// not, currentRecordNumber_ becomes 42 and the block stack starts at 43. Broken numbering is
// repaired in place or the store is replaced, and then recording moves to the next store. A store
// with every row filled, or with no rows, also moves on.
void TFixedDataTableHandler::FindCurrentRecord() {
    PointRawAliasAt(StorePath(-1));
    raw_->SetIndexName("");
    raw_->Open();
    raw_->First();
    int32_t count = 0;
    bool broken = false;
    while (!raw_->Eof()) {
        ++count;
        // A progress message is shown every 100 rows.
        if (count % 100 == 0) {
            Show("checked file #%D up to record:", " %d", static_cast<int32_t>(currentFileNumber_),
                 count);
        }
        const TField& id = raw_->FieldByName("RawID");
        if (id.IsNull() || id.AsInteger() != count) {
            broken = true;
            break;
        }
        if (!raw_->FieldByName("Filled").AsBoolean()) {
            break;
        }
        raw_->Next();
    }
    Show("Current Record found.", "");
    if (broken) {
        if (FixBrokenCurrentRawFile(*raw_, StorePath(-1))) {
            DebugMessage(
                "calling ChangeToNextDatabase because FixBrokenCurrentRawFile returned true");
        } else {
            CancelQuietly(*raw_);
            DebugMessage(
                "calling BackAndReplaceBadRawDirectory because FixBrokenCurrentRawFile failed");
            BackAndReplaceBadRawDirectory(StorePath(-1));
        }
        ChangeToNextDatabase();
    } else if (raw_->Eof()) {
        DebugMessage("calling ChangeToNextDatabase because we are at eof");
        ChangeToNextDatabase();
    } else {
        currentRecordNumber_ = count;
        rowOpened_ = false;
        ResetBlockStack(currentRecordNumber_ + 1);
    }
}

// The store is replaced when it cannot be opened or when its row count differs from the
// preallocation in either direction.
void TFixedDataTableHandler::reclaimBadDatabase(int32_t number) {
    const std::string folder = StorePath(number);
    try {
        PointRawAliasAt(folder);
        raw_->Open();
        raw_->Close();
        raw_->Open();
        if (raw_->RecordCount() != PreallocationRecordCount) {
            raw_->Close();
            DebugMessage("calling BackAndReplaceBadRawDirectory because recordCount <> "
                         "fPreallocationRecordCount in reclaimBadDatabase");
            BackAndReplaceBadRawDirectory(folder);
        }
    } catch (const Exception&) {
        CancelQuietly(*raw_);
        DebugMessage(
            "calling BackAndReplaceBadRawDirectory because reclaimBadDatabase raised an error");
        BackAndReplaceBadRawDirectory(folder);
    }
    CancelQuietly(*raw_);
}

// The bad folder is renamed to the next free set-aside name when setBadStoresAside_ allows it.
// Otherwise, or if the rename fails, its files are deleted. Either way the empty template is
// copied in, so the store starts again at full size.
void TFixedDataTableHandler::BackAndReplaceBadRawDirectory(const std::string& folder) {
    if (raw_ != nullptr) {
        CancelQuietly(*raw_);
    }
    int32_t next = 0;
    std::string highest;
    FindNextFolderNumber(baseFolder_, WorkFolderName + "b", next, highest);
    bool movedAside = false;
    if (setBadStoresAside_) {
        try {
            RenamePath(folder, baseFolder_ + "\\" + WorkFolderName + "b" + std::to_string(next));
            movedAside = true;
        } catch (const Exception&) {
        }
    }
    if (!movedAside) {
        DeleteFolderFiles(folder);
    }
    CopyFolder(EmptyTemplatePath(), folder);
}

// The indexes are dropped through the checker, so the table can be walked without them. Rows are
// deleted when their time or RawID is null, the RawID is outside 1 to PreallocationRecordCount, or
// the time is not above 0 and below kLatestFixTime. The survivors are renumbered from 1, and a row
// whose RawID changes is marked unfilled. The table is padded to full size and the indexes are
// rebuilt. For example, RawIDs 1, 2, 5 become 1, 2, 3, with the third row unfilled. Returns false
// if any step throws.
bool TFixedDataTableHandler::FixBrokenCurrentRawFile(TTable& table, const std::string& folder) {
    DebugMessage("Fixing Raw file: " + folder);
    const TDatabaseGroupItem item = StoreItem(folder);
    try {
        CancelQuietly(table);
        if (Checker != nullptr) {
            Checker->DeleteIndexes(item);
        }
        table.SetIndexName("");
        table.Open();
        table.First();
        // Delete leaves the cursor on the next row, so Next is called only for rows that are kept.
        while (!table.Eof()) {
            const TField& time = table.FieldByName("GPSNow");
            const TField& id = table.FieldByName("RawID");
            bool keep = false;
            if (!time.IsNull() && !id.IsNull()) {
                const int32_t rawID = id.AsInteger();
                const double t = time.AsDateTime();
                keep = rawID >= 1 && rawID <= PreallocationRecordCount && t > 0 &&
                       t < kLatestFixTime && std::isfinite(t);
            }
            if (keep) {
                table.Next();
            } else {
                table.Delete();
            }
        }
        int32_t number = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            ++number;
            if (table.FieldByName("RawID").AsInteger() != number) {
                table.Edit();
                table.FieldByName("RawID").SetAsInteger(number);
                table.FieldByName("Filled").SetAsBoolean(false);
                table.Post();
            }
        }
        while (number < PreallocationRecordCount) {
            table.Append();
            table.FieldByName("RawID").SetAsInteger(++number);
            table.FieldByName("Filled").SetAsBoolean(false);
            table.Post();
        }
        table.FlushBuffers();
        table.Close();
        if (Checker != nullptr) {
            Checker->RebuildIndexes(item);
        }
        return true;
    } catch (const Exception& e) {
        DebugMessage("Fixing Raw file failed: " + e.Message());
        CancelQuietly(table);
        return false;
    }
}
