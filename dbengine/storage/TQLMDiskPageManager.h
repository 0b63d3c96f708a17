#pragma once

#include "dbengine/base/TQLMCryptoInfo.h"
#include "dbengine/storage/QLMLockRetry.h"
#include "dbengine/storage/TQLMDatabaseFile.h"
#include "dbengine/storage/TQLMDatabaseFileHeader.h"
#include "dbengine/storage/TQLMFileLock.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMTrustState.h"
#include "dbengine/storage/TQLMUnjournalledWrites.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMDatabaseFreeSpaceManager;
class TQLMPageImageStore;
class TQLMPageWriteBatch;
class TQLMRollbackJournal;
class TQLMSpillFile;

// The page cache over a database file. From its header offset H on (0 for
// a stand-alone file; the host file's length for a database appended to
// another file) the file holds the 294-byte header, a uint16 n (2) and n
// reserved bytes, then the pages: page p at P + p x page size, with
// P = H + 296 + n. Pages 0-2 are the free-space maps.
//
// A commit first saves what it overwrites in the rollback journal beside
// the file (TQLMRollbackJournal), so that a commit cut off by a crash or a
// failing disk is undone when the file is opened next. Processes sharing
// the file keep apart through its file lock (TQLMFileLock): a commit holds
// it exclusively, and so does a change of the free-space maps, every read
// shared; a piece of work that changes pages holds its writer byte from
// before it reads them until it commits or drops them (BeginWrite).
//
// Every reader of the page count, the change counter or other header facts
// reads the header from the file again first, unless this open holds the
// file lock since it last read or wrote the header (or has the file to
// itself): another process may have committed meanwhile, and the change
// counter is the only signal between processes. A read on trust (see
// BeginFileRead) counts as holding the lock once its look at the header
// found it unchanged. Below the page cache, the images of pages read or
// written at a known counter are kept (TQLMPageImageStore), so a page read
// again at the same counter costs no file read; a long run of reads in
// file order (a scan) reads the pages that follow in one transfer. Pages are encrypted with
// the page cipher when the header says so. Every operation holds the page
// cache's critical section.
class TQLMDiskPageManager : public TQLMPageManager, private TQLMFileLock::TTrustOwner {
public:
    static constexpr double kFormatVersion = 4.04;
    static constexpr uint16_t kHeaderSize = 294;
    static constexpr uint16_t kTrailerLength = 2;
    static constexpr uint16_t kDefaultPageSize = 4096;
    static constexpr uint16_t kDefaultExtentPageCount = 8;

    // `fileSystem` (kept by the caller) stands in for the system's files.
    explicit TQLMDiskPageManager(const TQLMLockParams& lockParams = {},
                                 TQLMFileSystem* fileSystem = nullptr);
    // Closes the file (errors are swallowed) and wipes the crypto settings.
    ~TQLMDiskPageManager() override;
    // CloseFile, wipe the crypto settings, then the base's checks (20097).
    void Destroy() override;

    // A new database file held exclusively, with its three map pages.
    void CreateFile(const std::string& fileName, uint16_t pageSize = kDefaultPageSize,
                    uint16_t extentPageCount = kDefaultExtentPageCount);
    // Opens a database file (also one appended to a host file). A file with
    // the read-only attribute opens read-only; `readOnly` tells the caller.
    void OpenFile(const std::string& fileName, bool& readOnly, bool exclusive,
                  bool skipPasswordCheck);
    void CloseFile();
    bool FileExists(const std::string& fileName);
    // Whether the file holds a database header; false for a missing file.
    bool ContainsDatabase(const std::string& fileName);
    // Cuts an appended database off its host file (empties a stand-alone one).
    void TruncateAtHeader(const std::string& fileName);
    // The offset of the first valid header, -1 when there is none.
    int64_t FindHeader();
    bool IsValidHeaderAt(int64_t offset);

    void InitHeader();
    void ReadHeader();
    void WriteHeader();
    int64_t GetPagePosition(int32_t pageNo) const;
    // size bytes of a page at offset from the start of its data area
    // (offset -40 addresses the page header). Encrypted ranges are
    // enciphered as buffers of their own.
    void ReadPageBuffer(void* buffer, int32_t pageNo, int32_t size, int32_t offset);
    void WritePageBuffer(const void* buffer, int32_t pageNo, int32_t size, int32_t offset);
    // The same with the bytes handed over: the open keeps them (enciphered
    // in place) until a sync puts them on the medium, to write them again
    // should a sync fail (see TQLMUnjournalledWrites).
    void WritePageBuffer(std::vector<uint8_t>&& bytes, int32_t pageNo, int32_t offset);

    int32_t GetPageCount() override;
    int32_t IncrementStateCounter() override;
    int32_t GetStateCounter() override;
    void AllocatePage(TQLMPage& page) override;
    void FreePage(int32_t pageNo) override;
    // The free-space maps changed under one hold of the lock, each map page
    // written once.
    void FreePages(const std::vector<int32_t>& pageNos) override;
    void ReadPage(TQLMPage& page) override;
    const uint8_t* StoredImage(int32_t pageNo) override;
    const uint8_t* ImageNearby(int32_t pageNo) override;
    // Within a journalled commit the page joins the commit's batch.
    void WritePage(TQLMPage& page) override;
    // The file lock held shared, so the counter and the page come from one
    // committed state and the lock is taken once for both.
    void BeginPageRead() override;
    void EndPageRead() noexcept override;
    void BeginPeek() override;
    // The file lock's writer byte (nothing on a read-only open, which
    // writes nothing).
    void BeginWrite() override;
    void EndWrite() noexcept override;
    // What this open reads of the file within one of its write holds stays
    // the file's while the stamp stays: no other process changes the file
    // meanwhile, and the stamp moves with every commit of this open, every
    // journal played back and the end of the hold. False outside a write
    // hold (and on a read-only open, which takes none).
    struct TWriteStamp {
        uint64_t Hold = 0;
        int32_t Counter = 0;
        uint64_t FileState = 0;
        bool operator==(const TWriteStamp&) const = default;
    };
    bool TakeWriteStamp(TWriteStamp& stamp) noexcept;
    // TakeWriteStamp, or on a file this open has to itself for writing a
    // stamp of the file state alone, also between write holds: no other
    // process changes the file then, so what this open last wrote of its
    // free-space maps stays until it forgets what it read of the file (a
    // journal played back, a failed commit, the file opened, made or cut).
    bool TakeOwnMapStamp(TWriteStamp& stamp) noexcept;
    void Flush() override;
    // A commit goes through the rollback journal: all or nothing.
    void BeginCommit(const std::vector<int32_t>& pageNos) override;
    void EndCommit() override;
    void AbortCommit() noexcept override;
    // Around a read of several pages that must all come from one committed
    // state, when other processes share the file: commits wait meanwhile.
    // A read that can run again from its start (`trust`) may go on trust
    // instead: while no commit runs or waits and the header is the one
    // last read under the lock, pages the cache holds at its counter are
    // served without taking the lock; the first page that must come from
    // the file takes it. Should the file have changed by then, the read is
    // stale: that page raises EQLMStaleRead, and the read must run again.
    // A read begun within this thread's read on trust joins it, whatever
    // `trust` says: it runs again with it. True when the read went on trust
    // (EndFileRead wants it back).
    bool BeginFileRead(bool trust = false);
    void EndFileRead(bool trusted = false) noexcept;
    // Whether the reads on trust of this thread went stale.
    bool TrustedReadStale() const noexcept;
    const char* ClassName() const override { return "TQLMDiskPageManager"; }

protected:
    // Known while this open holds the file lock since it last read the
    // header (or has the file to itself).
    bool KnownStateCounter(int32_t& counter) QLM_REQUIRES(PageLock()) override;
    int32_t SpillLimit() override;
    void SpillOut(TQLMPage& page) override;
    void SpillIn(TQLMPage& page) QLM_REQUIRES(PageLock()) override;
    // Pages whose slots follow one another go in one write.
    size_t SpillOutPages(const std::vector<TQLMPage*>& pages) noexcept override;
    // Fresh pages wait in their places in the file, pages that follow one
    // another there in one write.
    bool SpillsInPlace() override;
    void SpillOutInPlace(const std::vector<TQLMPage*>& pages) QLM_REQUIRES(PageLock()) override;
    void ClearSpill() override;
    // A page of the session spilled in place before a failed sync raises
    // the sync's error: the commit cannot make it.
    void CheckPlacedPages(const TQLMSessionPages& session) QLM_REQUIRES(PageLock()) override;
    void ChangedPagesGrew() QLM_REQUIRES(PageLock()) override { FitImages(); }
    void PageChanged(int32_t pageNo) QLM_REQUIRES(PageLock()) override;

public:
    // Called by the free-space manager.
    int32_t AllocatePageNo();
    // `fileSize` is the file's size as CheckPageCount just gave it under the
    // same locks, -1 when not known.
    void AddPages(int32_t count, int64_t fileSize = -1);
    void TruncateAfterPage(int32_t lastPageNo);

    // Byte locks on the file; the engine's locks never exclude anything.
    bool LockState();
    bool UnlockState();
    bool LockTables();
    bool UnlockTables();
    bool LockPageByte(int32_t pageNo, int16_t offset);
    bool UnlockPageByte(int32_t pageNo, int16_t offset);
    bool IsPageByteLocked(int32_t pageNo, int16_t offset);

    // Raises 10473 unless the header's page count lies between 3 and the
    // number of pages the file holds; returns the file's size.
    int64_t CheckPageCount();
    // As the file was created or opened with.
    int32_t ExtentPageCount() const noexcept { return extentPageCount_; }
    // The header image as last read or written.
    const TQLMDatabaseFileHeader& Header() const noexcept { return header_; }
    // Set before CreateFile or OpenFile; OpenFile takes the algorithm and
    // mode from the file.
    TQLMCryptoInfo& CryptoInfo() noexcept { return cryptoInfo_; }
    bool Encrypted() const noexcept { return cryptoInfo_.Algorithm != craNone; }
    bool ReadOnly() const noexcept { return readOnly_; }
    int64_t HeaderOffset() const noexcept { return headerOffset_; }
    int64_t PagesStart() const noexcept { return pagesStart_; }
    const TQLMLockParams& LockParams() const noexcept { return lockParams_; }
    TQLMDatabaseFile& DatabaseFile() noexcept { return file_; }
    TQLMDatabaseFreeSpaceManager* FreeSpaceManager() const noexcept { return freeSpace_.get(); }
    // Changed pages a session keeps in memory before the oldest unused ones
    // wait in a temporary file (enciphered like the file's pages), so that
    // a transaction of any size needs about the same memory. 0: never.
    static constexpr int64_t kDefaultSpillBytes = 8 << 20;
    void SetSpillLimit(int32_t pages) noexcept { spillLimit_ = pages; }
    // The page images kept below the cache: 32 MB worth of pages, which
    // holds the tables and indexes a walk in key order visits in a file of
    // some 500,000 rows (rows read in an order other than their storage
    // order would otherwise go to the file one page each) and adds that
    // much at most to the memory of an open file.
    static constexpr int64_t kPageImageBytes = 32 << 20;
    // While sessions hold changed pages, those in memory, the page images,
    // the cache with its spare pages and a commit's write batch share this
    // much: the images yield, so that a transaction of any size stays within
    // it, and take their full room again once no page is changed.
    static constexpr int64_t kTransactionBytes = 12 << 20;
    // Pages the changed pages in memory and the images may take together
    // then (-1: what kTransactionBytes leaves them), and the images held.
    void SetTransactionLimit(int32_t pages) noexcept { transactionLimit_ = pages; }
    size_t PageImagesHeld() const noexcept;

private:
    // The file images of `count` pages in one buffer (spillRun_), for one write.
    const uint8_t* RunImages(TQLMPage* const* pages, size_t count);
    void CheckPageRange(int32_t offset, int32_t size, int32_t code) const;
    // The file's size as this open last set or asked for it within the
    // write hold under way (see TakeWriteStamp): no other process changes
    // it meanwhile, nor does anything of this open but through these.
    bool KeptFileSize(int64_t& size) noexcept;
    void KeepFileSize(int64_t size) noexcept;
    // The file cut back to the pages the header counts, where a growth
    // within the write hold took it past them.
    void CutGrowthAhead();
    void WriteHeaderBytes(bool kept) QLM_REQUIRES(PageLock());
    void WriteHeaderOnFileOf(int64_t fileSize);
    // After a failed sync of the file, what this open wrote outside the
    // journal is written again before the next sync (see
    // TQLMUnjournalledWrites), under the lock that keeps other opens off it,
    // and before anything reads or builds on it here: the maps before an
    // allocation or a release, a spilled page before it is read back or its
    // transaction commits. Not in a file refused after a torn commit, which
    // nothing may touch. The quiet one follows a failed sync at once, while
    // the system may still hold what it could not write.
    void RewriteUnjournalled() QLM_REQUIRES(PageLock());
    void RewriteUnjournalledQuietly() noexcept QLM_REQUIRES(PageLock());
    // Gives the page images the room kTransactionBytes leaves them now.
    void FitImages() noexcept QLM_REQUIRES(PageLock());
    // Whether a page that must come from the file continues a stream of
    // such reads; ReadAhead reads the stream's next pages with it.
    bool NoteMiss(int32_t pageNo) noexcept;
    bool ReadAhead(TQLMPage& page, int32_t counter);
    void CheckHeaderFacts();
    void RegrowLostPages();
    void SetLayout(int64_t headerOffset, uint16_t headerSize, uint16_t pageSize);
    void CloseQuietly() noexcept;
    void ReleaseCommitLock() noexcept;
    // Writes the commit's gathered pages.
    void WriteCommitBatch();
    TQLMFileLock::TLevel MapLockLevel() const noexcept;
    // The header image mirrors the file while this holds (see the class).
    bool HeaderCurrent() const noexcept { return trust_.HeaderCurrent() && file_.Opened(); }
    // `unlocked`: without the file lock, header and trailer in one read or
    // an error.
    void ReadHeaderInto(TQLMDatabaseFileHeader& header, uint16_t& trailer, bool unlocked = false);
    // Asked each time the file lock is taken from none or becomes exclusive:
    // whether a rollback journal left by a process that is gone must be
    // played back first.
    bool RepairNeeded();
    // The file's bytes changed behind the page cache (a journal was played
    // back): nothing read before may be taken for what the file holds.
    void ForgetFileState() noexcept;
    // The file lock's check for a hold on trust, its quiet check, and its
    // word that the hold took the lock after all.
    bool TrustCheck() override { return TrustHeader(); }
    bool TrustQuiet() override { return TrustQuietly(); }
    void TrustSettled() noexcept override { CheckTrustedState(); }
    bool TrustHeader();
    // The same, known without a look at the file: while this open holds the
    // writer byte no other process commits, changes the free-space maps or
    // plays a journal back that is not a no-op, so the header read under the
    // lock since the byte was taken (after the look for a left-over journal
    // that reading it made) is still the file's.
    bool TrustQuietly();
    void CheckTrustedState() noexcept;
    // A hold on trust takes the lock before the file is read (true when it
    // did); raises EQLMStaleRead where this thread's read on trust found
    // the file changed since its hold began.
    bool SettleBeforeFileRead();

    std::unique_ptr<TQLMDatabaseFreeSpaceManager> freeSpace_;
    TQLMDatabaseFile file_;
    // What is known of the file between reads of its header, and so when a
    // read may go on trust.
    TQLMTrustState trust_{file_.FileLock()};
    std::unique_ptr<TQLMRollbackJournal> journal_;
    TQLMDatabaseFileHeader header_;
    uint16_t headerSize_ = kHeaderSize;
    uint16_t trailerLength_ = kTrailerLength;
    int64_t pagesStart_ = 0;
    int64_t stateLockPosition_ = kHeaderSize + 2;
    int64_t headerOffset_ = 0;
    TQLMLockParams lockParams_;
    TQLMCryptoInfo cryptoInfo_;
    bool readOnly_ = false;
    // This open holds the file lock exclusively for a commit.
    bool commitLocked_ = false;
    // The pages a journalled commit writes, gathered to be written in page
    // order (see TQLMPageWriteBatch); none outside such a commit.
    std::unique_ptr<TQLMPageWriteBatch> commitWrites_;
    uint16_t extentPageCount_ = 0;
    // Something was written to the file since its last sync.
    bool unsynced_ = true;
    TQLMUnjournalledWrites unjournalled_ QLM_GUARDED_BY(PageLock());
    // Pages spilled to their places that a failed sync may have lost there:
    // the session holding one cannot read it back, nor commit. Asked only of
    // a page spilled in place, which leaves the set when it is spilled again.
    TQLMPageRunSet lostInPlace_ QLM_GUARDED_BY(PageLock());
    int32_t spillLimit_ = -1; // -1: kDefaultSpillBytes worth of pages
    int32_t transactionLimit_ = -1;
    // BeginWrite calls not ended yet, the number of the hold they make, and
    // a number ForgetFileState moves on.
    int32_t writeDepth_ = 0;
    uint64_t writeHoldNo_ = 0;
    uint64_t fileState_ = 0;
    // That default and the page size it was worked out for.
    int32_t defaultSpillLimit_ = 0;
    int32_t defaultSpillPageSize_ = 0;
    int64_t keptFileSize_ = -1;
    TWriteStamp keptSizeStamp_;
    // Within the write hold numbered growthHold_, the file grew by
    // grownPages_ pages, which is how many pages past the one asked for the
    // next growth in the hold adds (kMaxPagesAhead at most): a transaction
    // that adds many pages grows the file a few times, not once a page.
    // grownAhead_: the file may reach past the pages the header counts.
    static constexpr int64_t kMaxPagesAhead = 1024;
    int64_t grownPages_ = 0;
    uint64_t growthHold_ = 0;
    bool grownAhead_ = false;
    std::unique_ptr<TQLMSpillFile> spill_;
    int64_t spillSlots_ = 0;
    // The pages of one spill to their places in page order, and the bytes
    // of one write of them (kSpillRunPages pages at most).
    static constexpr size_t kSpillRunPages = 64;
    std::vector<TQLMPage*> spillOrder_;
    std::vector<uint8_t> spillRun_;
    // A commit brings spilled pages back in the order they went out, so
    // their slots follow one another: a read of a slot just after the one
    // read last reads the slots after it too, into spillAhead_, which
    // serves them until a slot is written again.
    bool ReadSpillAhead(int64_t slot, uint8_t* bytes);
    std::vector<uint8_t> spillAhead_;
    int64_t spillAheadFirst_ = 0;
    int64_t spillAheadCount_ = 0;
    int64_t lastSpillIn_ = -1;
    std::unique_ptr<TQLMPageImageStore> images_;
    // The pages a stream read last had to get from the file, and the
    // buffer of one transfer of its pages.
    static constexpr int32_t kReadAheadPages = 16;
    static constexpr int32_t kStreamStart = 64;
    // Misses this far apart still make a stream: a table's rows lie on
    // every third to fifth page, its items and index pages between them.
    static constexpr int32_t kStreamGap = 8;
    int32_t lastMisses_[2] = {-8, -8};
    int32_t streamRun_ = 0;
    std::vector<uint8_t> readAhead_;
};
