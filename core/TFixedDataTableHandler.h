#pragma once

#include "core/TDatabaseGroupItem.h"
#include "core/TRawStoreControl.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TDateTime.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCheckDatabase;
class TComponent;
class TFileCheckThread;
class TLzMemoryStream;
class TTable;
class Tlzrw1;

class EBadProtoType : public Exception {
    using Exception::Exception;
};
class ERawBackError : public Exception {
    using Exception::Exception;
};
class ERawDataError : public Exception {
    using Exception::Exception;
};

// One fix as the job packs store it: 47 bytes, packed, little-endian.
#pragma pack(push, 1)
struct TPackedRawRecord {
    double GPSNow;
    double Lati;
    double Longi;
    float Alti;
    int16_t PointType;
    float LatiSD;
    float LongiSD;
    double AltiSD;
    uint8_t Status;
};
#pragma pack(pop)
static_assert(sizeof(TPackedRawRecord) == 47);

// The raw-data store: every fix is written into a ring of preallocated
// RAWDATA.DB tables below the base folder, so that a flight's track survives
// power loss, card removal and crashes without a table ever growing.
//
//   RAW              the store being written (one row held in edit)
//   RAW0 .. RAW<n-1> finished stores; the current store's number has no folder
//   rawempty         working template: exactly PreallocationRecordCount empty rows
//   rawtemp          master template, from which rawempty is rebuilt
//   RAWb<k>          damaged stores set aside (main store only)
//
// A full store is renamed to its number and the oldest store becomes RAW,
// keeping its old rows until they are overwritten; flags of old rows are
// cleared a block at a time ahead of the writer. At start the ring is verified
// and repaired. Finished stores are indexed into RawIndex.db by the
// file-check thread, and the fixes of each job are packed into the job tables
// JobRaw.db and RawRec.db.
//
// Everything runs in the main thread except the indexing scan of the
// file-check thread, which has its own tables and shares only the index stack
// (under a lock) with the main thread.
class TFixedDataTableHandler : public TRawStoreControl {
public:
    using THandlerEvent = std::function<void(TObject* sender)>;

    explicit TFixedDataTableHandler(TComponent* owner);
    // A duplicate store under `baseFolder` mirroring `main`'s settings.
    static std::unique_ptr<TFixedDataTableHandler>
    CreateBackupOf(TComponent* owner, const std::string& baseFolder, TFixedDataTableHandler& main);
    ~TFixedDataTableHandler() override;

    // --- configuration, set before VerifyAndStart
    void SetRawTable(TTable* table);
    TTable* RawTable() const noexcept { return raw_; }
    void SetBaseFolder(const std::string& aliasOrFolder);
    const std::string& BaseFolder() const noexcept { return baseFolder_; }
    void SetBackupHandler(TFixedDataTableHandler* handler) { duplicate_ = handler; }
    void SetCustomerID(int32_t id);
    void SetTaskName(const std::string& name);

    std::string WorkFolderName = "RAW";
    std::string EmptyTemplateName = "RAWTEMP";
    std::string MasterTemplateName;
    std::string ProfileFolderName;
    std::string ProfileTemplateName = "PROFTEMP";
    int32_t RawFileCount = 10;
    int32_t PreallocationRecordCount = 13000;
    int32_t BlockSize = 500;
    // Ring size of a duplicate made from this store.
    int32_t DuplicateFileCount = 5;
    bool TestAllStores = false;
    bool StartFileCheck = false;
    TCheckDatabase* Checker = nullptr;
    // The job packs' gathering table (the data module's TableTempRaw); the
    // store makes its own when none is given.
    TTable* TempRawTable = nullptr;

    THandlerEvent OnFileCheckStarted;
    THandlerEvent OnFileCheckTerminated;
    THandlerEvent OnJobRawNotice;

    // --- recording
    // Verifies and repairs the templates and the ring, finds the current row
    // and starts the file-check thread; the result says whether the store may
    // be written. Missing templates raise EBadProtoType.
    bool VerifyAndStart();
    // Commits the row in edit and opens the next one.
    void AddRecord();
    // Makes the rows written so far durable; the current row stays in edit.
    void WriteDBtoDisk();
    bool IsClearingBlocks() const noexcept { return clearing_; }
    // Finishes RAW and takes the oldest store as the new RAW. Raises ERawBackError.
    void ChangeToNextDatabase();

    // --- indexing (the file-check thread)
    void StartFileCheckThread();
    void StopFileCheckThread() override;
    // Scans one queued store into RawIndex.db. True means: stop (nothing
    // queued, the store is the current one, or the thread met an error).
    bool ThreadCheckRawTable(bool fromThread);
    void StoreReferencePoint(TDateTime fromTime, TDateTime toTime, int32_t fileNumber,
                             int32_t fromRawID, int32_t toRawID);
    void FileCheckThreadTerminated(TObject* thread);
    // Indexes every queued store (main thread), stopping the thread first.
    void IndexAllStores();

    // --- job packs
    void StartJobRawRecord(TDateTime startTime);
    void PostRawDataToJobs(TDateTime gpsNow, bool skipIndexing, bool verify) override;
    int GrabRawForJob();
    void PostJobRawBlob(TDateTime endTime);
    void RebuildJobRawFolder();

    // --- state
    bool BaseIsVerified() const noexcept { return baseIsVerified_; }
    bool VerifyStarted() const noexcept { return verifyStarted_; }
    bool StoresIndexed() const noexcept { return storesIndexed_; }
    bool IsDuplicate() const noexcept { return isDuplicate_; }
    int32_t CurrentFileNumber() const noexcept { return currentFileNumber_; }
    int32_t CurrentRecordNumber() const noexcept { return currentRecordNumber_; }
    std::vector<int32_t> IndexStack() const;
    const TDatabaseGroupItem& CheckItem() const noexcept { return checkItem_; }
    TFileCheckThread* FileCheckThread() const noexcept { return thread_.get(); }

private:
    // GPS times a recorded fix can have: after 30 Dec 1899, before 19 Feb 2108.
    static constexpr double kLatestFixTime = 76021.0;

    // folders
    std::string StorePath(int32_t number) const; // -1: RAW
    std::string TemplateBase() const;
    std::string EmptyTemplatePath() const;
    std::string MasterTemplatePath() const;
    void PointRawAliasAt(const std::string& folder);
    void PointTableAt(TTable& table, const std::string& folder) const;

    // verification (TFixedDataTableHandlerRing.cpp)
    void PrepareCheckItem();
    void VerifyTemplates();
    void ResizeTemplate();
    void VerifyRing(int32_t count, const TDatabaseGroupItem& item);
    void CheckRingTables(int32_t count, const TDatabaseGroupItem& item, bool announce);
    void CheckStoreTable(const std::string& folder, const TDatabaseGroupItem& item);
    void RecoverFullRing(int32_t oldest);
    int32_t OldestStore(int32_t count);
    void TestStoreRows(int32_t number);
    void FindCurrentRecord();
    void reclaimBadDatabase(int32_t number);
    void BackAndReplaceBadRawDirectory(const std::string& folder);
    bool FixBrokenCurrentRawFile(TTable& table, const std::string& folder);
    TDatabaseGroupItem StoreItem(const std::string& folder) const;

    // writing (TFixedDataTableHandler.cpp)
    void ResetBlockStack(int32_t start);
    void ClearNextBlock();
    bool SeekCurrentRecord();
    void ResumeCurrentRow() noexcept;
    void EditCurrentUnfilled();
    bool InEdit() const;
    void CancelQuietly(TTable& table) const noexcept;

    // indexing (TFixedDataTableHandlerIndex.cpp)
    void PushIndex(int32_t number);
    bool PopIndex(int32_t& number);
    bool IndexStackEmpty() const;
    bool ClockSet() const;
    void PrepareIndexTables();
    bool ScanStore(int32_t number, const std::string& folder, bool fromThread, bool& stop,
                   bool& repaired);
    void RepairScannedStore(const std::string& folder);
    void CloseScanTables() noexcept;

    // job packs (TFixedDataTableHandlerJobs.cpp)
    void PrepareJobRawTables();
    TDateTime GiveNextStartOfJobRaw(TDateTime start);
    bool PackJobRawRecords(TDateTime endTime, TLzMemoryStream& stream, int32_t& count,
                           TDateTime& lastTime);
    void CollectRawForPeriod(TDateTime fromTime, TDateTime toTime);
    void CopyStoreRangeToTempRaw(int32_t number, const std::string& folder, TDateTime fromTime,
                                 TDateTime toTime);
    void OrderTempRawByTime();
    void PackRawRow(TPackedRawRecord& packed) const;
    bool CopyAndTestBlob(TTable& copiedRawRec, int32_t rawRecID, int32_t numRecords);
    bool BlobIsSound(const std::string& blob, int32_t numRecords) const;
    void IndexForSearch();

    TComponent* owner_;
    TTable* raw_ = nullptr;
    std::string alias_ = "rawfilebase";
    std::string baseName_;
    std::string baseFolder_;
    std::string templateBase_; // a duplicate uses the main store's templates
    TFixedDataTableHandler* duplicate_ = nullptr;
    bool isDuplicate_ = false;
    bool setBadStoresAside_ = true;

    bool baseIsVerified_ = false;
    bool verifyStarted_ = false;
    bool switching_ = false;
    std::atomic<int32_t> currentFileNumber_{0};
    int32_t currentRecordNumber_ = 0;
    // The current row has been opened by AddRecord for a fix (it is held in
    // edit, or was before the table was closed for a flush or a scan).
    bool rowOpened_ = false;
    std::vector<int32_t> blockStack_;
    bool clearing_ = false;
    TDatabaseGroupItem checkItem_;

    // indexing state, shared with the file-check thread
    mutable std::mutex indexMutex_;
    std::vector<int32_t> indexStack_;
    std::atomic<bool> storesIndexed_{false};
    std::atomic<int32_t> scanNumber_{-1};
    std::unique_ptr<TTable> scan_;
    std::unique_ptr<TTable> rawIndex_;
    std::unique_ptr<TFileCheckThread> thread_;

    // job packs
    int32_t customerID_ = -1;
    std::string taskName_;
    std::unique_ptr<TTable> jobRaw_;
    std::unique_ptr<TTable> rawRec_;
    std::unique_ptr<TTable> ownTempRaw_;
    std::unique_ptr<Tlzrw1> compressor_;
    bool retryingBlob_ = false;
    bool folderDamaged_ = false;
};
