#include "core/TFixedDataTableHandler.h"

#include "core/Diagnostics.h"
#include "core/FileHelpers.h"
#include "core/FileUtils.h"
#include "core/GPSTimeStamp.h"
#include "core/OperatorText.h"
#include "core/ReRaise.h"
#include "core/TFileCheckThread.h"
#include "core/TLzMemoryStream.h"
#include "core/Tlzrw1.h"
#include "platform/data/TField.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/Format.h"

#include <chrono>
#include <thread>

TFixedDataTableHandler::TFixedDataTableHandler(TComponent* owner) : owner_(owner) {}

std::unique_ptr<TFixedDataTableHandler>
TFixedDataTableHandler::CreateBackupOf(TComponent* owner, const std::string& baseFolder,
                                       TFixedDataTableHandler& main) {
    auto dup = std::make_unique<TFixedDataTableHandler>(owner);
    dup->alias_ = "rawfilebaseback";
    dup->TempRawTable = main.TempRawTable;
    dup->OnFileCheckStarted = main.OnFileCheckStarted;
    dup->OnFileCheckTerminated = main.OnFileCheckTerminated;
    dup->OnJobRawNotice = main.OnJobRawNotice;
    dup->Checker = main.Checker;
    dup->WorkFolderName = main.WorkFolderName;
    dup->EmptyTemplateName = main.EmptyTemplateName;
    dup->MasterTemplateName = main.MasterTemplateName;
    dup->ProfileFolderName = main.ProfileFolderName;
    dup->ProfileTemplateName = main.ProfileTemplateName;
    dup->PreallocationRecordCount = main.PreallocationRecordCount;
    dup->BlockSize = main.BlockSize;
    dup->RawFileCount = main.DuplicateFileCount;
    dup->DuplicateFileCount = main.DuplicateFileCount;
    dup->SetBaseFolder(baseFolder);
    dup->templateBase_ = main.baseFolder_;
    dup->TestAllStores = true;
    dup->isDuplicate_ = true;
    dup->setBadStoresAside_ = false;
    return dup;
}

TFixedDataTableHandler::~TFixedDataTableHandler() {
    try {
        WriteDBtoDisk();
    } catch (const Exception& e) {
        DebugMessage(PlacedMessage(e.Message(), "RawBack. destroy"));
    }
    StopFileCheckThread();
    CloseScanTables();
    if (raw_ != nullptr) {
        CancelQuietly(*raw_);
    }
    for (TTable* t : {jobRaw_.get(), rawRec_.get(), ownTempRaw_.get()}) {
        if (t != nullptr) {
            CancelQuietly(*t);
        }
    }
}

// ---------------------------------------------------------------- configuration

void TFixedDataTableHandler::SetRawTable(TTable* table) {
    raw_ = table;
    if (raw_ != nullptr) {
        raw_->SetDatabaseName(alias_);
    }
}

void TFixedDataTableHandler::SetBaseFolder(const std::string& aliasOrFolder) {
    baseName_ = ExcludeTrailingBackslash(aliasOrFolder);
    baseFolder_ = baseName_;
    try {
        TSession& session = TSession::Default();
        if (session.IsAlias(baseName_)) {
            baseFolder_ = ExcludeTrailingBackslash(session.AliasPath(baseName_));
        }
    } catch (const Exception&) {
    }
    if (!isDuplicate_) {
        templateBase_ = baseFolder_;
    }
}

void TFixedDataTableHandler::SetCustomerID(int32_t id) {
    if (duplicate_ != nullptr) {
        duplicate_->SetCustomerID(id);
    }
    customerID_ = id;
}

void TFixedDataTableHandler::SetTaskName(const std::string& name) {
    if (duplicate_ != nullptr) {
        duplicate_->SetTaskName(name);
    }
    taskName_ = name;
}

std::string TFixedDataTableHandler::StorePath(int32_t number) const {
    return baseFolder_ + "\\" + WorkFolderName + (number < 0 ? "" : std::to_string(number));
}

std::string TFixedDataTableHandler::TemplateBase() const {
    return templateBase_.empty() ? baseFolder_ : templateBase_;
}

std::string TFixedDataTableHandler::EmptyTemplatePath() const {
    return TemplateBase() + "\\" + EmptyTemplateName;
}

std::string TFixedDataTableHandler::MasterTemplatePath() const {
    return TemplateBase() + "\\" + MasterTemplateName;
}

void TFixedDataTableHandler::PointTableAt(TTable& table, const std::string& folder) const {
    table.Close();
    table.SetDatabaseName(folder);
    if (table.TableName().empty()) {
        table.SetTableName("rawdata.db");
    }
}

void TFixedDataTableHandler::PointRawAliasAt(const std::string& folder) {
    raw_->Close();
    TSession& session = TSession::Default();
    if (session.IsAlias(alias_)) {
        session.DeleteAlias(alias_);
    }
    session.AddStandardAlias(alias_, folder);
    PointTableAt(*raw_, folder);
}

void TFixedDataTableHandler::CancelQuietly(TTable& table) const noexcept {
    try {
        if (table.Active()) {
            table.Cancel();
        }
        table.Close();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- writing

bool TFixedDataTableHandler::InEdit() const {
    return raw_->State() == dsEdit || raw_->State() == dsInsert;
}

void TFixedDataTableHandler::EditCurrentUnfilled() {
    raw_->Edit();
    raw_->FieldByName("Filled").SetAsBoolean(false);
    rowOpened_ = true;
}

void TFixedDataTableHandler::ResetBlockStack(int32_t start) {
    blockStack_.clear();
    for (int32_t d = PreallocationRecordCount - BlockSize + 1; d > start; d -= BlockSize) {
        blockStack_.push_back(d);
    }
    blockStack_.push_back(start);
    clearing_ = true;
}

// Clears the flags of one block of old rows ahead of the writer, so that the
// rows above the current one never pass for fixes of the current pass.
void TFixedDataTableHandler::ClearNextBlock() {
    if (!clearing_ || !raw_->Active()) {
        return;
    }
    if (!raw_->Eof() && !blockStack_.empty()) {
        int32_t a = blockStack_.back();
        blockStack_.pop_back();
        if (a < currentRecordNumber_) {
            a = currentRecordNumber_ + 1;
        }
        if (raw_->RecordCount() >= a) {
            raw_->SetRecNo(a);
            for (int32_t k = 0; k <= BlockSize && !raw_->Eof(); ++k) {
                if (raw_->FieldByName("Filled").AsBoolean()) {
                    raw_->Edit();
                    raw_->FieldByName("Filled").SetAsBoolean(false);
                    raw_->Post();
                }
                raw_->Next();
            }
            if (raw_->Eof()) {
                blockStack_.clear();
                clearing_ = false;
            }
            raw_->SetRecNo(currentRecordNumber_);
            return;
        }
    }
    blockStack_.clear();
    clearing_ = false;
}

bool TFixedDataTableHandler::SeekCurrentRecord() {
    raw_->SetIndexName("");
    return raw_->FindKey({currentRecordNumber_});
}

// After the table was closed or moved for a search, a current row that had
// been opened for a fix is held in edit again with what was written into it,
// so that the next AddRecord commits it instead of writing the next fix over
// it. A row not yet opened stays closed: committing it would commit a row
// that holds no fix of this pass.
void TFixedDataTableHandler::ResumeCurrentRow() noexcept {
    if (!baseIsVerified_ || raw_ == nullptr || switching_) {
        return;
    }
    try {
        if (!raw_->Active()) {
            PointRawAliasAt(StorePath(-1));
            raw_->Open();
        }
        if (!InEdit() && SeekCurrentRecord() && rowOpened_) {
            raw_->Edit();
        }
    } catch (const Exception& e) {
        DebugMessage("Could not return to the current raw row: " + e.Message());
    }
}

void TFixedDataTableHandler::AddRecord() {
    if (switching_) {
        return; // a message handled during a switch: the store is between tables
    }
    if (!verifyStarted_) {
        VerifyAndStart();
    }
    if (!baseIsVerified_ || raw_ == nullptr) {
        return;
    }
    try {
        if (!raw_->Active()) {
            raw_->Open();
        }
        if (raw_->FieldByName("RawID").AsInteger() != currentRecordNumber_) {
            // A row that cannot be found is not written over some other row:
            // recording moves on to the next store.
            if (!SeekCurrentRecord()) {
                ChangeToNextDatabase();
            }
            EditCurrentUnfilled();
        } else if (!InEdit()) {
            EditCurrentUnfilled();
        } else {
            raw_->FieldByName("Filled").SetAsBoolean(true);
            raw_->Post();
            raw_->Next();
            ++currentRecordNumber_;
            if (currentRecordNumber_ > PreallocationRecordCount) {
                ChangeToNextDatabase();
            }
            ClearNextBlock();
            EditCurrentUnfilled();
        }
    } catch (const Exception& e) {
        try {
            raw_->Cancel();
        } catch (...) {
        }
        DebugMessage(Format("calling ChangeToNextDatabase because of an exception in AddRecord: %s",
                            e.Message()));
        ChangeToNextDatabase();
        EditCurrentUnfilled();
    }
}

void TFixedDataTableHandler::WriteDBtoDisk() {
    if (!baseIsVerified_ || raw_ == nullptr || raw_->DatabaseName().empty() || switching_) {
        return;
    }
    try {
        if (!raw_->Active()) {
            raw_->Open();
        }
        raw_->FlushBuffers();
        if (SeekCurrentRecord()) {
            if (rowOpened_) {
                raw_->Edit();
            }
        } else {
            DebugMessage(
                Format("calling ChangeToNextDatabase in WriteDBtoDisk when we couldn't find "
                       "fCurrentRecordNumber = %d",
                       currentRecordNumber_));
            ChangeToNextDatabase();
        }
        if (duplicate_ != nullptr) {
            duplicate_->WriteDBtoDisk();
        }
    } catch (const Exception& e) {
        DebugMessage(Format("Calling ChangeToNextDatabase in WriteDBtoDisk due to Exception: %s",
                            e.Message()));
        ChangeToNextDatabase();
    }
}

void TFixedDataTableHandler::ChangeToNextDatabase() {
    struct TSwitching {
        bool& Flag;
        explicit TSwitching(bool& flag) : Flag(flag) { Flag = true; }
        ~TSwitching() { Flag = false; }
    } switching(switching_);
    try {
        CancelQuietly(*raw_);
        PumpMessages();
        const int32_t finished = currentFileNumber_;
        // RAW is missing only after a switch that failed half-way.
        const bool renamed = DirectoryExists(StorePath(-1));
        if (renamed) {
            RenamePath(StorePath(-1), StorePath(finished));
        }
        const int32_t next = (finished + 1) % RawFileCount;
        currentFileNumber_ = next;
        // Queued only now: the file-check thread ends where the store it takes
        // is the current one, so one queued while it still was would be
        // dropped, and the stores queued before it left unindexed.
        if (renamed) {
            PushIndex(finished);
        }
        // The file-check thread lets go of a store once it has become the current one.
        for (int i = 0; i < 400 && thread_ && scanNumber_ == next; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        PumpMessages();
        if (!isDuplicate_) {
            DebugMessage(Format("%s Changing Raw Database to %d", GPSTimeStamp(), next));
            ShowMessageFmt(Translate(0, "Changing to next raw database:") + " #%d", next);
        } else {
            DebugMessage(Format("Changing Backup Raw Database to %d", next));
            ShowMessageFmt(Translate(0, "Changing to next Backup raw database:") + " #%d", next);
        }
        if (DirectoryExists(StorePath(next))) {
            RenamePath(StorePath(next), StorePath(-1));
        } else {
            // The oldest store is gone (set aside earlier): start from the template.
            CopyFolder(EmptyTemplatePath(), StorePath(-1));
        }
        PointRawAliasAt(StorePath(-1));
        raw_->SetIndexName("");
        raw_->Open();
        raw_->First();
        currentRecordNumber_ = 1;
        // Row 1 still holds the old pass's values: it is marked unfilled and
        // left closed, so that the next AddRecord opens it for the next fix
        // rather than committing it as one.
        raw_->Edit();
        raw_->FieldByName("Filled").SetAsBoolean(false);
        raw_->Post();
        rowOpened_ = false;
        ResetBlockStack(1);
        ShowMessageFmt("");
    } catch (...) {
        ReRaise<ERawBackError>("ChangeToNextDatabase");
    }
}

// ---------------------------------------------------------------- file-check thread

void TFixedDataTableHandler::StartFileCheckThread() {
    if (thread_) {
        return;
    }
    thread_ = std::make_unique<TFileCheckThread>(this);
    thread_->OnTerminate = [this](TObject* sender) { FileCheckThreadTerminated(sender); };
    thread_->SetPriority(tpLowest);
    thread_->Resume();
    if (OnFileCheckStarted) {
        OnFileCheckStarted(this);
    }
}

void TFixedDataTableHandler::StopFileCheckThread() {
    if (!thread_) {
        return;
    }
    if (!thread_->Terminated()) {
        thread_->Stop();
    }
    thread_->Resume();
    thread_->WaitFor();
    thread_.reset();
}

void TFixedDataTableHandler::FileCheckThreadTerminated(TObject*) {
    if (OnFileCheckTerminated) {
        OnFileCheckTerminated(this);
    }
}
