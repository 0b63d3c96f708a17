#include "dbengine/storage/TQLMDiskPageManager.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/base/QLMPageCipher.h"
#include "dbengine/base/QLMRuntimeErrors.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCollation.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/EQLMCommitNotConfirmed.h"
#include "dbengine/storage/EQLMStaleRead.h"
#include "dbengine/storage/TQLMDatabaseFreeSpaceManager.h"
#include "dbengine/storage/TQLMPageImageStore.h"
#include "dbengine/storage/TQLMPageManagerLock.h"
#include "dbengine/storage/TQLMPageWriteBatch.h"
#include "dbengine/storage/TQLMRollbackJournal.h"
#include "dbengine/storage/TQLMSpillFile.h"
#include "platform/os/EOSError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int32_t kScanWindow = 65535;

bool VersionInRange(double version, bool upperInclusive) {
    if (!(version >= 1.299999))
        return false;
    return upperInclusive ? version <= 100.00001 : version < 100.00001;
}

std::string SignatureText(const TQLMDatabaseFileHeader& header) {
    return std::string(reinterpret_cast<const char*>(header.Bytes.data()), 4);
}

} // namespace

TQLMDiskPageManager::TQLMDiskPageManager(const TQLMLockParams& lockParams,
                                         TQLMFileSystem* fileSystem)
    : file_(fileSystem), lockParams_(lockParams) {}

TQLMDiskPageManager::~TQLMDiskPageManager() {
    CloseQuietly();
    ForgetAndWipeCryptoInfo(cryptoInfo_);
    ReleaseAll();
}

void TQLMDiskPageManager::Destroy() {
    CloseFile();
    ForgetAndWipeCryptoInfo(cryptoInfo_);
    TQLMPageManager::Destroy();
}

void TQLMDiskPageManager::CloseQuietly() noexcept {
    try {
        CloseFile();
    } catch (...) {
        freeSpace_.reset();
    }
}

void TQLMDiskPageManager::SetLayout(int64_t headerOffset, uint16_t headerSize, uint16_t pageSize) {
    headerOffset_ = headerOffset;
    headerSize_ = headerSize;
    pagesStart_ = headerOffset + headerSize + 2 + trailerLength_;
    stateLockPosition_ = headerSize + 2;
    SetPageGeometry(pageSize, QLMPageHeaderSize);
    // The header's reach may have changed: it is read again.
    trust_.HeaderForgotten();
    if (images_ && images_->Capacity() > 0 && PageSize() == pageSize)
        images_->Clear();
    else
        images_ = std::make_unique<TQLMPageImageStore>(
            static_cast<size_t>(kPageImageBytes / pageSize), pageSize);
}

// ---------------------------------------------------------------------------
// Creating and opening

void TQLMDiskPageManager::CreateFile(const std::string& fileName, uint16_t pageSize,
                                     uint16_t extentPageCount) {
    TQLMPageManagerLock guard(*this);
    if (file_.Opened())
        throw EQLMException::CreateFmt(10461, "Error - database file %s is in use.",
                                       {file_.FileName()});
    // A page must hold its header and at least one byte of data.
    if (pageSize <= QLMPageHeaderSize)
        throw EQLMMathError("Range check error");
    file_.CreateFile(fileName);
    Opened();
    ForgetFileState();
    unjournalled_.Forget(file_);
    lostInPlace_.Clear();
    try {
        // A journal of an earlier file of this name is not this file's.
        journal_ = std::make_unique<TQLMRollbackJournal>(file_.FileSystem());
        journal_->Discard(fileName);
        header_ = {};
        trailerLength_ = kTrailerLength;
        InitHeader();
        header_.SetPageSize(pageSize);
        header_.SetExtentPageCount(extentPageCount);
        extentPageCount_ = extentPageCount;
        TQLMPasswordCheckBlock block;
        BuildPasswordCheckBlock(cryptoInfo_, block);
        header_.SetCheckBlock(block);
        SetLayout(0, kHeaderSize, pageSize);
        readOnly_ = false;
        WriteHeader();
        freeSpace_ = std::make_unique<TQLMDatabaseFreeSpaceManager>(*this, lockParams_);
        freeSpace_->CreateMaps();
        SetExclusive(true);
    } catch (...) {
        CloseQuietly();
        throw;
    }
}

void TQLMDiskPageManager::OpenFile(const std::string& fileName, bool& readOnly, bool exclusive,
                                   bool skipPasswordCheck) {
    TQLMPageManagerLock guard(*this);
    SetExclusive(exclusive);
    readOnly_ = readOnly;
    if (file_.Opened())
        throw EQLMException::CreateFmt(10462, "Error - database file %s is in use.",
                                       {file_.FileName()});
    uint8_t accessMode = readOnly ? TQLMDatabaseFile::amReadOnly : TQLMDatabaseFile::amReadWrite;
    uint8_t shareMode = exclusive ? TQLMDatabaseFile::smExclusive : TQLMDatabaseFile::smShared;
    file_.OpenFile(fileName, accessMode, shareMode);
    Opened();
    unjournalled_.Forget(file_);
    lostInPlace_.Clear();
    readOnly_ = accessMode == TQLMDatabaseFile::amReadOnly;
    readOnly = readOnly_;
    trust_.FileUnplaced();
    ForgetFileState();
    try {
        // A commit that a crash cut off is undone before anything is read.
        // An open shared with other processes reads under the file lock,
        // which waits for a commit in progress and repairs what a process
        // that is gone left behind.
        journal_ = std::make_unique<TQLMRollbackJournal>(file_.FileSystem());
        TQLMFileLock& lock = file_.FileLock();
        if (!lock.Attached())
            journal_->Recover(file_, readOnly_);
        lock.SetTimeout(int64_t{std::max(lockParams_.RetryCount, 0)} *
                        std::max(lockParams_.Delay, 0));
        lock.SetRepair([this] { return RepairNeeded(); },
                       [this] {
                           TQLMPageManagerLock guard(*this);
                           ForgetFileState();
                           journal_->Recover(file_, readOnly_);
                       });
        lock.SetTrust(this);
        TQLMFileLock::TScope reading(lock, TQLMFileLock::lkShared);
        int64_t headerOffset = FindHeader();
        if (headerOffset < 0)
            throw EQLMException::CreateFmt(
                11289, "Invalid database file %s - Quillmere signature not found", {fileName});
        headerOffset_ = headerOffset;
        headerSize_ = kHeaderSize;
        ReadHeader();
        cryptoInfo_.Algorithm = header_.CryptoAlgorithm();
        cryptoInfo_.Mode = header_.CryptoMode();
        if (!header_.HasSignature()) {
            std::string expected(QLMDatabaseSignature.begin(), QLMDatabaseSignature.end());
            throw EQLMException::CreateFmt(10470, "Invalid signature = %s. Should be %s",
                                           {SignatureText(header_), expected});
        }
        if (!VersionInRange(header_.Version(), true))
            throw EQLMException::CreateFmt(10637, "Invalid version number = %f. Should be %f",
                                           {header_.Version(), kFormatVersion});
        if (!skipPasswordCheck && !VerifyPasswordCheckBlock(header_.CheckBlock(), cryptoInfo_))
            throw EQLMException::CreateFmt(
                10712, "Error opening database file '%s', invalid encryption key", {fileName});
        CheckHeaderFacts();
        freeSpace_ = std::make_unique<TQLMDatabaseFreeSpaceManager>(*this, lockParams_);
        trust_.HeaderPlacedNow();
    } catch (...) {
        CloseQuietly();
        throw;
    }
}

// The header's sizes decide every position and map computation: a damaged
// header must stop the open instead of steering reads and writes.
void TQLMDiskPageManager::CheckHeaderFacts() {
    uint16_t headerSize = header_.HeaderSize();
    uint16_t pageSize = header_.PageSize();
    uint16_t extent = header_.ExtentPageCount();
    int64_t mapBits = 8 * (int64_t{pageSize} - QLMPageHeaderSize);
    if (headerSize < kHeaderSize || pageSize <= QLMPageHeaderSize || extent < 4 ||
        mapBits % extent != 0 || mapBits * extent > std::numeric_limits<int32_t>::max())
        throw EQLMException::CreateFmt(10472,
                                       "Invalid database file %s - header size = %d, page size = "
                                       "%d, extent page count = %d",
                                       {file_.FileName(), headerSize, pageSize, extent});
    extentPageCount_ = extent;
    SetLayout(headerOffset_, headerSize, pageSize);
    ReadHeader(); // the trailer word now that the header size is known
    SetLayout(headerOffset_, headerSize, pageSize);
    RegrowLostPages();
    CheckPageCount();
}

// Pages taken for work in progress grow the file, then count in the header,
// and may be written, none of it synced until a commit syncs the file, before
// it counts. A power cut may keep the header's count and lose the file's
// growth (but for what was written into the new pages): those pages hold
// nothing that was committed, so the file grows for them again. A read-only
// open cannot, and refuses the file.
void TQLMDiskPageManager::RegrowLostPages() {
    if (readOnly_)
        return;
    const int64_t end = pagesStart_ + int64_t{header_.PageCount()} * PageSize();
    if (header_.PageCount() >= 3 && file_.GetSize() < end) {
        unsynced_ = true;
        keptFileSize_ = -1;
        file_.SetSize(end);
    }
}

int64_t TQLMDiskPageManager::CheckPageCount() {
    TQLMPageManagerLock guard(*this);
    int32_t pageCount = header_.PageCount();
    int64_t fileSize = 0;
    if (!KeptFileSize(fileSize)) {
        fileSize = file_.GetSize();
        KeepFileSize(fileSize);
    }
    int64_t pagesInFile = fileSize < pagesStart_ ? 0 : (fileSize - pagesStart_) / PageSize();
    if (pageCount < 3 || pageCount > pagesInFile)
        throw EQLMException::CreateFmt(
            10473, "Invalid database file %s - page count = %d, the file holds %d pages",
            {file_.FileName(), pageCount, pagesInFile});
    return fileSize;
}

void TQLMDiskPageManager::CloseFile() {
    TQLMPageManagerLock guard(*this);
    // With the journal still there for the lock's look at it; not where a
    // cut commit waits to be undone.
    if (file_.Opened() && !readOnly_ && !commitLocked_ && journal_ && !journal_->Active()) {
        try {
            CutGrowthAhead();
        } catch (...) {
            // The file keeps pages past its count: an open takes it so.
        }
    }
    // Before the journal goes: writes that a failed sync dropped are made
    // again under the lock, whose look at the file needs the journal.
    if (file_.Opened())
        Flush();
    if (journal_)
        journal_->Close();
    journal_.reset();
    commitLocked_ = false;
    if (file_.Opened()) {
        file_.CloseFile();
        unjournalled_.Forget(file_);
        lostInPlace_.Clear();
        ForgetPageCipher(cryptoInfo_);
    }
    freeSpace_.reset();
    trust_.FileUnplaced();
    ForgetFileState();
    images_.reset();
    // An open of the file plays back what a refused open left.
    Admit();
}

bool TQLMDiskPageManager::FileExists(const std::string& fileName) {
    return file_.FileSystem().FileExists(fileName);
}

bool TQLMDiskPageManager::ContainsDatabase(const std::string& fileName) {
    TQLMPageManagerLock guard(*this);
    if (file_.Opened()) {
        if (TQLMCollation::UpperCase(file_.FileName()) != TQLMCollation::UpperCase(fileName))
            throw EQLMException::CreateFmt(
                11296, "Invalid parameter DatabaseFileName = %s, FDatabaseFile.FileName = %s",
                {fileName, file_.FileName()});
        return FindHeader() >= 0;
    }
    if (!FileExists(fileName))
        return false;
    uint8_t accessMode = TQLMDatabaseFile::amReadOnly;
    uint8_t shareMode = TQLMDatabaseFile::smShared;
    file_.OpenFile(fileName, accessMode, shareMode);
    bool found;
    try {
        found = FindHeader() >= 0;
    } catch (...) {
        file_.CloseFile();
        throw;
    }
    file_.CloseFile();
    return found;
}

void TQLMDiskPageManager::TruncateAtHeader(const std::string& fileName) {
    TQLMPageManagerLock guard(*this);
    if (file_.Opened()) {
        unsynced_ = true;
        ForgetFileState();
        grownAhead_ = false;
        file_.SetSize(headerOffset_);
        return;
    }
    if (!FileExists(fileName))
        return;
    uint8_t accessMode = TQLMDatabaseFile::amReadWrite;
    uint8_t shareMode = TQLMDatabaseFile::smExclusive;
    file_.OpenFile(fileName, accessMode, shareMode);
    try {
        int64_t headerOffset = FindHeader();
        if (headerOffset >= 0)
            file_.SetSize(headerOffset);
    } catch (...) {
        file_.CloseFile();
        throw;
    }
    file_.CloseFile();
}

// ---------------------------------------------------------------------------
// Finding the header

bool TQLMDiskPageManager::IsValidHeaderAt(int64_t offset) {
    TQLMPageManagerLock guard(*this);
    int64_t position = file_.GetPosition();
    if (offset < 0 || offset + TQLMDatabaseFileHeader::kSize >= file_.GetSize())
        return false;
    TQLMDatabaseFileHeader header;
    file_.ReadBuffer(header.Bytes.data(), 11295, offset, TQLMDatabaseFileHeader::kSize);
    file_.SetPosition(position);
    return header.HasSignature() && VersionInRange(header.Version(), false);
}

int64_t TQLMDiskPageManager::FindHeader() {
    TQLMPageManagerLock guard(*this);
    if (IsValidHeaderAt(0))
        return 0;
    int64_t position = file_.GetPosition();
    int64_t size = file_.GetSize();
    std::vector<char> window(kScanWindow);
    const char* signature = QLMDatabaseSignature.data();
    int64_t result = -1;
    // Windows overlap by three bytes, so a signature that straddles two of
    // them is still seen whole in the second.
    for (int64_t start = 0; start < size && result < 0;) {
        int32_t length = static_cast<int32_t>(std::min<int64_t>(kScanWindow, size - start));
        file_.ReadBuffer(window.data(), 11293, start, length);
        for (int32_t i = 0; i + 4 <= length && result < 0; ++i)
            if (window[i] == signature[0] && std::memcmp(&window[i], signature, 4) == 0 &&
                IsValidHeaderAt(start + i))
                result = start + i;
        if (length < 4 || start + length >= size)
            break;
        start += length - 3;
    }
    file_.SetPosition(position);
    return result;
}

// ---------------------------------------------------------------------------
// Header

void TQLMDiskPageManager::InitHeader() {
    header_.SetSignature();
    header_.SetHeaderSize(kHeaderSize);
    header_.SetVersion(kFormatVersion);
    header_.SetPageCount(0);
    header_.Bytes[TQLMDatabaseFileHeader::kAlgorithmOffset] = 0;
    trailerLength_ = kTrailerLength;
}

void TQLMDiskPageManager::ReadHeader() {
    TQLMPageManagerLock guard(*this);
    if (!file_.Opened())
        throw EQLMException(10459, "Error - database file is not opened.");
    if (HeaderCurrent())
        return;
    // Taking the lock reads the header already (see RepairNeeded).
    TQLMFileLock::TScope reading(file_.FileLock(), TQLMFileLock::lkShared);
    if (HeaderCurrent())
        return;
    const TQLMTrustState::THeaderStamp stamp = trust_.HeaderTransferBegins();
    ReadHeaderInto(header_, trailerLength_);
    trust_.HeaderTransferred(stamp);
}

// Header and trailer word in one read where they touch. Where that read
// fails, the two reads of their own tell which part is missing.
void TQLMDiskPageManager::ReadHeaderInto(TQLMDatabaseFileHeader& header, uint16_t& trailer,
                                         bool unlocked) {
    constexpr int32_t kSize = TQLMDatabaseFileHeader::kSize;
    if (headerSize_ == kSize) {
        std::array<uint8_t, kSize + 2> both;
        bool read = true;
        try {
            if (unlocked)
                file_.ReadBufferUnlocked(both.data(), 10464, headerOffset_, kSize + 2);
            else
                file_.ReadBuffer(both.data(), 10464, headerOffset_, kSize + 2);
        } catch (const EQLMException&) {
            read = false;
        }
        if (read) {
            std::memcpy(header.Bytes.data(), both.data(), kSize);
            std::memcpy(&trailer, both.data() + kSize, 2);
            return;
        }
    }
    if (unlocked)
        throw EQLMException(10464, "The header was not read in one piece");
    file_.ReadBuffer(header.Bytes.data(), 10464, headerOffset_, TQLMDatabaseFileHeader::kSize);
    file_.ReadBuffer(&trailer, 10465, headerOffset_ + headerSize_, 2);
}

void TQLMDiskPageManager::ForgetFileState() noexcept {
    ++fileState_;
    keptFileSize_ = -1;
    trust_.FileChangedBehind();
    if (images_)
        images_->Clear();
    if (freeSpace_)
        freeSpace_->ForgetFileState();
}

// A commit writes the header with a new counter before any page, and a
// journal played back puts the old counter back only with the old pages.
// So when the counter is the one at which the journal was last seen empty
// under the lock, any journal there now belongs to a commit that never got
// as far as the database file: the file holds the committed state, and a
// reader need not look at the journal each time it takes the lock. A writer
// always looks (once per hold of the lock): what it writes outside a commit
// would be undone when such a journal is played back later.
bool TQLMDiskPageManager::RepairNeeded() {
    TQLMPageManagerLock guard(*this);
    const TQLMFileLock& lock = file_.FileLock();
    const bool writing = lock.Level() == TQLMFileLock::lkExclusive;
    if (writing && trust_.JournalSeenInHold())
        return false;
    // A reader reads the header into header_ for the rest of the hold,
    // unless header_ holds changes on their way to the file. A writer looks
    // at the journal whatever the counter: it reads the header when it needs
    // it.
    // Read in this hold already, or known in this write hold.
    bool known = trust_.HeaderPlaced() && (HeaderCurrent() || trust_.HeaderQuiet());
    TQLMDatabaseFileHeader header = header_;
    uint16_t trailer = 0;
    if (trust_.HeaderPlaced() && !known && !writing) {
        try {
            const bool ahead = trust_.HeaderAhead();
            const TQLMTrustState::THeaderStamp stamp =
                ahead ? TQLMTrustState::THeaderStamp{} : trust_.HeaderTransferBegins();
            ReadHeaderInto(header, trailer);
            known = true;
            if (!ahead) {
                header_ = header;
                trailerLength_ = trailer;
                trust_.HeaderTransferred(stamp);
            }
        } catch (const EQLMException&) {
            // Only the journal can tell.
        }
    }
    if (!writing && known && trust_.JournalClearAt(header.StateCounter()))
        return false;
    if (journal_->HasLeftover(file_.FileName()))
        return true;
    trust_.JournalSeenEmpty(known, header.StateCounter());
    return false;
}

void TQLMDiskPageManager::WriteHeader() {
    WriteHeaderOnFileOf(-1);
}

// `fileSize` is the file's size when the caller has just seen or set it
// under the lock, -1 when it is not known.
void TQLMDiskPageManager::WriteHeaderOnFileOf(int64_t fileSize) {
    if (readOnly_)
        return;
    TQLMPageManagerLock guard(*this);
    if (!file_.Opened())
        throw EQLMException(10460, "Error - database file is not opened.");
    unsynced_ = true;
    const TQLMTrustState::THeaderStamp stamp = trust_.HeaderTransferBegins();
    // A commit's journal keeps the header area it writes.
    WriteHeaderBytes(!journal_ || !journal_->Active());
    int64_t end = headerOffset_ + headerSize_ + 2 + trailerLength_;
    if (fileSize < 0 || !QLMShortcuts::On(QLMShortcuts::TShortcut::HeaderWrites))
        fileSize = file_.GetSize();
    if (fileSize < end) {
        keptFileSize_ = -1;
        file_.SetSize(end);
    }
    trust_.HeaderTransferred(stamp);
}

// Header and trailer word in one write where they touch: a file that grows
// page by page writes its header for every page. Where that write fails, the
// two writes of their own tell which part could not be written. `kept`:
// what is written is kept to be written again after a failed sync.
void TQLMDiskPageManager::WriteHeaderBytes(bool kept) {
    constexpr int32_t kSize = TQLMDatabaseFileHeader::kSize;
    constexpr int32_t kArea = TQLMUnjournalledWrites::kHeaderArea;
    if (headerSize_ == kSize && QLMShortcuts::On(QLMShortcuts::TShortcut::HeaderWrites)) {
        std::array<uint8_t, kSize + 2> both;
        std::memcpy(both.data(), header_.Bytes.data(), kSize);
        std::memcpy(both.data() + kSize, &trailerLength_, 2);
        bool written = true;
        try {
            file_.WriteBuffer(both.data(), 10462, headerOffset_, kSize + 2);
        } catch (const EQLMException&) {
            written = false;
        }
        if (written) {
            if (kept)
                unjournalled_.NoteBytes(file_, kArea, headerOffset_, both.data(), both.size());
            return;
        }
    }
    file_.WriteBuffer(header_.Bytes.data(), 10462, headerOffset_, kSize);
    file_.WriteBuffer(&trailerLength_, 10463, headerOffset_ + headerSize_, 2);
    if (kept) {
        unjournalled_.NoteBytes(file_, kArea, headerOffset_, header_.Bytes.data(), kSize);
        unjournalled_.NoteBytes(file_, kArea, headerOffset_ + headerSize_, &trailerLength_,
                                sizeof trailerLength_);
    }
}

// ---------------------------------------------------------------------------
// Pages

int64_t TQLMDiskPageManager::GetPagePosition(int32_t pageNo) const {
    if (pageNo < 0)
        throw EQLMException::CreateFmt(10471, "Invalid PageNo = %d", {pageNo});
    return pagesStart_ + int64_t{pageNo} * PageSize();
}

void TQLMDiskPageManager::CheckPageRange(int32_t offset, int32_t size, int32_t code) const {
    int64_t end = int64_t{offset} + size + QLMPageHeaderSize;
    if (offset < -QLMPageHeaderSize || size < 0 || end > PageSize())
        throw EQLMException::CreateFmt(code, "Error - invalid page offset = %d, page size = %d",
                                       {end, PageSize()});
}

void TQLMDiskPageManager::ReadPageBuffer(void* buffer, int32_t pageNo, int32_t size,
                                         int32_t offset) {
    TQLMPageManagerLock guard(*this);
    RaiseIfRefused();
    CheckPageRange(offset, size, 10476);
    SettleBeforeFileRead();
    int64_t position = GetPagePosition(pageNo) + QLMPageHeaderSize + offset;
    file_.ReadBuffer(buffer, Encrypted() ? 10724 : 10474, position, size);
    if (Encrypted())
        DecryptBuffer(cryptoInfo_, buffer, static_cast<size_t>(size));
}

void TQLMDiskPageManager::WritePageBuffer(const void* buffer, int32_t pageNo, int32_t size,
                                          int32_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    WritePageBuffer(std::vector<uint8_t>(bytes, bytes + std::max(size, 0)), pageNo, offset);
}

void TQLMDiskPageManager::WritePageBuffer(std::vector<uint8_t>&& bytes, int32_t pageNo,
                                          int32_t offset) {
    TQLMPageManagerLock guard(*this);
    RaiseIfRefused();
    const auto size = static_cast<int32_t>(bytes.size());
    CheckPageRange(offset, size, 10477);
    int64_t position = GetPagePosition(pageNo) + QLMPageHeaderSize + offset;
    unsynced_ = true;
    // Written without a commit, so without a new counter.
    if (images_)
        images_->Forget(pageNo);
    if (Encrypted())
        EncryptBuffer(cryptoInfo_, bytes.data(), bytes.size());
    file_.WriteBuffer(bytes.data(), Encrypted() ? 10725 : 10475, position, size);
    unjournalled_.NoteBytes(file_, pageNo, position, std::move(bytes));
}

int32_t TQLMDiskPageManager::GetPageCount() {
    TQLMPageManagerLock guard(*this);
    ReadHeader();
    return header_.PageCount();
}

int32_t TQLMDiskPageManager::IncrementStateCounter() {
    TQLMPageManagerLock guard(*this);
    if (!TryWithRetries(lockParams_, [this] { return LockState(); }))
        throw EQLMException::CreateFmt(10638, "Error locking State in database '%s'",
                                       {file_.FileName()});
    ReadHeader();
    const int32_t from = header_.StateCounter();
    const bool current = HeaderCurrent();
    trust_.HeaderChangedAhead();
    // The counter only has to differ from the last one: it wraps around.
    header_.SetStateCounter(static_cast<int32_t>(static_cast<uint32_t>(from) + 1u));
    WriteHeader();
    // The pages this commit does not write stay as they were; the ones it
    // writes are kept anew as they are written. A commit that fails forgets
    // them all.
    if (current && HeaderCurrent())
        images_->Advance(from, header_.StateCounter());
    if (!UnlockState())
        throw EQLMException::CreateFmt(10639, "Error unlocking State in database '%s'",
                                       {file_.FileName()});
    return header_.StateCounter();
}

int32_t TQLMDiskPageManager::GetStateCounter() {
    TQLMPageManagerLock guard(*this);
    ReadHeader();
    return header_.StateCounter();
}

bool TQLMDiskPageManager::KnownStateCounter(int32_t& counter) {
    if (!HeaderCurrent())
        return false;
    counter = header_.StateCounter();
    return true;
}

void TQLMDiskPageManager::AllocatePage(TQLMPage& page) {
    TQLMPageManagerLock guard(*this);
    RaiseIfRefused();
    page.PageNo = AllocatePageNo();
    page.AllocateBuffer();
    uint8_t* buffer = page.GetBuffer();
    if (Encrypted())
        FillRandomBytes(buffer, static_cast<size_t>(PageSize()));
    std::memcpy(buffer, "ACSP", 4);
    PutLE<int32_t>(buffer + 4, 0);
    page.SetPageType(PageTypeIDEmpty);
    page.SetNextPageNo(-1);
    page.SetOwner(-1);
}

void TQLMDiskPageManager::FreePage(int32_t pageNo) {
    TQLMPageManagerLock guard(*this);
    RaiseIfRefused();
    if (!freeSpace_)
        throw EQLMException(10479, "Nil pointer occured");
    if (images_)
        images_->Forget(pageNo);
    RewriteUnjournalled();
    TQLMFileLock::TScope changing(file_.FileLock(), MapLockLevel());
    freeSpace_->FreePageNo(pageNo);
}

void TQLMDiskPageManager::FreePages(const std::vector<int32_t>& pageNos) {
    TQLMPageManagerLock guard(*this);
    RaiseIfRefused();
    if (!freeSpace_)
        throw EQLMException(10479, "Nil pointer occured");
    if (images_)
        for (int32_t pageNo : pageNos)
            images_->Forget(pageNo);
    RewriteUnjournalled();
    TQLMFileLock::TScope changing(file_.FileLock(), MapLockLevel());
    freeSpace_->FreePageNos(pageNos);
}

// The free-space maps are read, changed and written back (with the header
// when the file grows or shrinks) under one hold of the lock, instead of
// one for each transfer: no other process sees or changes them half way.
TQLMFileLock::TLevel TQLMDiskPageManager::MapLockLevel() const noexcept {
    return readOnly_ ? TQLMFileLock::lkNone : TQLMFileLock::lkExclusive;
}

// The images kept are the deciphered pages, as the cache uses them.
void TQLMDiskPageManager::ReadPage(TQLMPage& page) {
    TQLMPageManagerLock guard(*this);
    RaiseIfRefused();
    int64_t position = GetPagePosition(page.PageNo);
    // Every way on fills the whole page or raises (a short read is an
    // error): nothing needs clearing first.
    page.AllocateBufferForRead();
    FitImages();
    // Without the lock held the counter of the bytes read is not known.
    const bool current =
        images_ && QLMShortcuts::On(QLMShortcuts::TShortcut::PageImages) && HeaderCurrent();
    const int32_t counter = header_.StateCounter();
    if (current && images_->Fetch(page.PageNo, counter, page.GetBuffer()))
        return;
    // Taken now, the lock may find the header at another counter.
    if (SettleBeforeFileRead()) {
        ReadPage(page);
        return;
    }
    const bool streamed = current && NoteMiss(page.PageNo);
    if (streamed && ReadAhead(page, counter))
        return;
    if (!Encrypted()) {
        file_.ReadBuffer(page.GetBuffer(), 10466, position, PageSize());
    } else {
        TQLMMemoryBlock plain(PageSize());
        file_.ReadBuffer(plain.Get(), 10716, position, PageSize());
        DecryptBuffer(cryptoInfo_, plain.Get(), static_cast<size_t>(PageSize()));
        std::memcpy(page.GetBuffer(), plain.Get(), static_cast<size_t>(PageSize()));
    }
    if (current && HeaderCurrent())
        images_->Keep(page.PageNo, counter, page.GetBuffer(), streamed);
}

// A miss a few pages past one of the last two misses continues a stream:
// a scan reads its pages in order, with the pages its rows point to close
// by. Only a long one counts: a read of a few pages reads no more than it
// asks for. A miss elsewhere (a page of the table's maps, say) halves the
// run instead of ending it: misses all over the file end it soon.
bool TQLMDiskPageManager::NoteMiss(int32_t pageNo) noexcept {
    const auto follows = [pageNo](int32_t before) {
        return pageNo > before && pageNo - before <= kStreamGap;
    };
    streamRun_ =
        follows(lastMisses_[0]) || follows(lastMisses_[1]) ? streamRun_ + 1 : streamRun_ / 2;
    lastMisses_[1] = lastMisses_[0];
    lastMisses_[0] = pageNo;
    return streamRun_ >= kStreamStart;
}

// The pages of a stream that come next are read with the page in one
// transfer, up to the last one not kept already within reach and before
// the end of the file, and the ones not kept are kept: the scan asks for
// them next. Under the same lock and counter as the page itself, they are
// what reading them one by one now would give. False (nothing read) when
// no such page follows.
bool TQLMDiskPageManager::ReadAhead(TQLMPage& page, int32_t counter) {
    const int32_t reach = std::min(kReadAheadPages, header_.PageCount() - page.PageNo);
    int32_t count = 1;
    for (int32_t i = 1; i < reach; ++i)
        if (!images_->Holds(page.PageNo + i, counter))
            count = i + 1;
    if (count == 1)
        return false;
    const size_t pageSize = static_cast<size_t>(PageSize());
    readAhead_.resize(pageSize * static_cast<size_t>(count));
    try {
        file_.ReadBuffer(readAhead_.data(), Encrypted() ? 10716 : 10466,
                         GetPagePosition(page.PageNo), static_cast<int64_t>(readAhead_.size()));
    } catch (const EQLMException&) {
        // Pages counted but not yet in the file, say: the page alone is
        // read as before, and any fault of its own is raised there.
        return false;
    }
    const bool keep = HeaderCurrent();
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && (!keep || images_->Holds(page.PageNo + i, counter)))
            continue;
        uint8_t* image = readAhead_.data() + pageSize * static_cast<size_t>(i);
        if (Encrypted())
            DecryptBuffer(cryptoInfo_, image, pageSize);
        if (keep)
            images_->Keep(page.PageNo + i, counter, image, true);
    }
    std::memcpy(page.GetBuffer(), readAhead_.data(), pageSize);
    // The stream goes on after the last page read.
    lastMisses_[0] = page.PageNo + count - 1;
    return true;
}

// The same image ReadPage would copy, under the same condition.
const uint8_t* TQLMDiskPageManager::StoredImage(int32_t pageNo) {
    TQLMPageManagerLock guard(*this);
    if (!images_ || !QLMShortcuts::On(QLMShortcuts::TShortcut::PageImages) || !HeaderCurrent())
        return nullptr;
    return images_->Find(pageNo, header_.StateCounter());
}

const uint8_t* TQLMDiskPageManager::ImageNearby(int32_t pageNo) {
    TQLMPageManagerLock guard(*this);
    return images_ && QLMShortcuts::On(QLMShortcuts::TShortcut::PageImages) ? images_->Peek(pageNo)
                                                                            : nullptr;
}

// A read on trust goes on so: ReadPage takes the lock when the page is not
// kept at the counter. Within this open's write hold no other process
// commits (each takes the writer byte first): there a page read goes on
// trust as a peek does (the quiet check).
void TQLMDiskPageManager::BeginPageRead() {
    TQLMPageManagerLock guard(*this);
    TQLMFileLock& lock = file_.FileLock();
    const bool trusted = (lock.Trusted() && trust_.InTrustedRead()) || lock.HoldsWriter();
    if (trusted && QLMShortcuts::On(QLMShortcuts::TShortcut::TrustedReads))
        lock.AcquireTrusted();
    else
        lock.Acquire(TQLMFileLock::lkShared);
}

// Within this open's write hold no other process commits: once the hold has
// read the header under the lock, a peek goes on trust without a system
// call (the quiet check); otherwise it takes the lock as a read does. A
// peek reads no file, so it never has to settle.
void TQLMDiskPageManager::BeginPeek() {
    TQLMPageManagerLock guard(*this);
    TQLMFileLock& lock = file_.FileLock();
    if (lock.HoldsWriter() && QLMShortcuts::On(QLMShortcuts::TShortcut::TrustedReads))
        lock.AcquireTrusted();
    else
        BeginPageRead();
}

void TQLMDiskPageManager::EndPageRead() noexcept {
    TQLMPageManagerLock guard(*this);
    file_.FileLock().Release(TQLMFileLock::lkShared);
}

void TQLMDiskPageManager::BeginWrite() {
    TQLMPageManagerLock guard(*this);
    RaiseIfRefused();
    if (!readOnly_)
        file_.FileLock().AcquireWriter();
    if (writeDepth_++ == 0)
        ++writeHoldNo_;
}

void TQLMDiskPageManager::EndWrite() noexcept {
    TQLMPageManagerLock guard(*this);
    // Other processes find the file as long as the pages it counts.
    if (writeDepth_ == 1 && !readOnly_) {
        try {
            CutGrowthAhead();
        } catch (...) {
            // The file keeps pages past its count: an open takes it so.
        }
    }
    if (!readOnly_)
        file_.FileLock().ReleaseWriter();
    if (writeDepth_ > 0 && --writeDepth_ == 0) {
        ++writeHoldNo_;
        if (file_.FileLock().Attached())
            unjournalled_.HoldEnded();
    }
}

// Another process changes the file only holding the writer byte, which this
// open holds through the hold (an open of its own has no other process).
bool TQLMDiskPageManager::TakeWriteStamp(TWriteStamp& stamp) noexcept {
    TQLMPageManagerLock guard(*this);
    const TQLMFileLock& lock = file_.FileLock();
    if (writeDepth_ == 0 || readOnly_ || !HeaderCurrent() ||
        (lock.Attached() && !lock.HoldsWriter()))
        return false;
    stamp = {writeHoldNo_, header_.StateCounter(), fileState_};
    return true;
}

bool TQLMDiskPageManager::TakeOwnMapStamp(TWriteStamp& stamp) noexcept {
    TQLMPageManagerLock guard(*this);
    if (!Exclusive() || readOnly_ || !file_.Opened())
        return TakeWriteStamp(stamp);
    stamp = {0, 0, fileState_};
    return true;
}

void TQLMDiskPageManager::WritePage(TQLMPage& page) {
    TQLMPageManagerLock guard(*this);
    RaiseIfRefused();
    FitImages();
    int64_t position = GetPagePosition(page.PageNo);
    unsynced_ = true;
    if (images_)
        images_->Forget(page.PageNo);
    std::vector<uint8_t> encrypted;
    const uint8_t* image = page.GetBuffer();
    if (Encrypted()) {
        encrypted.assign(image, image + PageSize());
        EncryptBuffer(cryptoInfo_, encrypted.data(), encrypted.size());
        image = encrypted.data();
    }
    if (commitWrites_) {
        commitWrites_->Add(page.PageNo, image);
        if (commitWrites_->Full())
            WriteCommitBatch();
    } else {
        file_.WriteBuffer(image, Encrypted() ? 10715 : 10469, position, PageSize());
        unjournalled_.NoteBytes(file_, page.PageNo, position, image,
                                static_cast<size_t>(PageSize()));
    }
    if (images_ && HeaderCurrent())
        images_->Keep(page.PageNo, header_.StateCounter(), page.GetBuffer());
}

// The exclusive file lock is held from before the journal is written until
// it is emptied again, so no other process reads the commit half done or
// takes its journal for one left over.
// A failure from here on ends in AbortCommit, which gives the lock back.
void TQLMDiskPageManager::BeginCommit(const std::vector<int32_t>& pageNos) {
    TQLMPageManagerLock guard(*this);
    if (!journal_ || readOnly_)
        return;
    RaiseIfRefused();
    if (!commitLocked_) {
        file_.FileLock().Acquire(TQLMFileLock::lkExclusive);
        commitLocked_ = true;
    }
    // The journal keeps the file's size as the pages make it.
    CutGrowthAhead();
    journal_->Begin(file_, headerOffset_, pagesStart_, PageSize(), pageNos);
    commitWrites_ = std::make_unique<TQLMPageWriteBatch>(PageSize());
}

void TQLMDiskPageManager::WriteCommitBatch() {
    commitWrites_->WriteTo(file_, pagesStart_, Encrypted() ? 10715 : 10469);
}

void TQLMDiskPageManager::EndCommit() {
    TQLMPageManagerLock guard(*this);
    if (commitWrites_) {
        WriteCommitBatch();
        commitWrites_.reset();
    }
    bool confirmed = true;
    std::string cause;
    if (journal_) {
        // The commit's sync of the file carries what a failed one dropped,
        // made again before the commit began (CheckPlacedPages).
        const uint64_t syncs = file_.Syncs();
        confirmed = journal_->End(file_, DurableCommit(), cause);
        unjournalled_.Synced(file_, syncs);
        unsynced_ = false;
    }
    ReleaseCommitLock();
    if (!confirmed)
        throw EQLMCommitNotConfirmed(file_.FileName(), cause);
}

// The file goes back to its last committed state when it can still be
// written, and the journal is emptied; what the cache read of the cut
// commit is read again. Where either fails, the journal stays for the next
// open to play back, and nothing may touch the file before: a write would
// be undone by that playback, and what is read of a torn file is neither
// state. So this open refuses every page from then on
// (QLMNativeErrors::kFailedCommitNotUndone) and keeps the
// lock, so that other processes wait instead of reading the torn file,
// until it closes; opened again, the file is undone.
void TQLMDiskPageManager::AbortCommit() noexcept {
    TQLMPageManagerLock guard(*this);
    // Pages gathered but not written: the file goes back anyway.
    commitWrites_.reset();
    // Pages this commit wrote were kept at its counter, which the next
    // commit takes again.
    ForgetFileState();
    std::string cause = "the journal could not be played back";
    try {
        if (journal_ && journal_->Abort(file_)) {
            DropUnusedCachedPages();
            ReadHeader();
        }
    } catch (const Exception& e) {
        cause = e.Message();
    } catch (...) {
    }
    if (journal_ && journal_->Active()) {
        std::string message;
        try {
            message = Format(QLMNativeErrors::kFailedCommitNotUndoneText, file_.FileName(), cause);
        } catch (...) {
            message = QLMNativeErrors::kFailedCommitNotUndoneText;
        }
        Refuse(QLMNativeErrors::kFailedCommitNotUndone, std::move(message));
        return;
    }
    // Where the commit failed at its sync of the file.
    RewriteUnjournalledQuietly();
    ReleaseCommitLock();
}

void TQLMDiskPageManager::ReleaseCommitLock() noexcept {
    if (!commitLocked_)
        return;
    commitLocked_ = false;
    file_.FileLock().Release(TQLMFileLock::lkExclusive);
}

// A read of another thread, or one that cannot run again, takes the lock,
// also for the reads on trust under way: they share this open's hold.
bool TQLMDiskPageManager::BeginFileRead(bool trust) {
    TQLMPageManagerLock guard(*this);
    TQLMFileLock& lock = file_.FileLock();
    // A file opened exclusively has no lock to take and no other process's
    // commit to look for: a read neither takes it nor goes on trust.
    if (!lock.Attached())
        return false;
    // A read within this thread's read on trust is part of it: it runs
    // again with it.
    const bool nested = trust_.InTrustedRead();
    if (!trust_.ReadAsked(trust, nested)) {
        lock.Acquire(TQLMFileLock::lkShared);
        return false;
    }
    lock.AcquireTrusted();
    if (!nested && !lock.Trusted())
        return false;
    trust_.TrustedReadBegins(nested);
    return true;
}

// A hold on trust that settled pauses the reads on trust that follow (see
// TQLMTrustState::TrustedReadEnds).
void TQLMDiskPageManager::EndFileRead(bool trusted) noexcept {
    TQLMPageManagerLock guard(*this);
    TQLMFileLock& lock = file_.FileLock();
    if (!lock.Attached())
        return;
    if (trusted)
        trust_.TrustedReadEnds(lock.Trusted());
    lock.Release(TQLMFileLock::lkShared);
}

bool TQLMDiskPageManager::TrustedReadStale() const noexcept {
    return trust_.TrustedReadStale();
}

// Called with no lock held and no commit running or waiting (so a commit
// that starts now writes the header's new counter before any page). When
// the header is the one last read or written under the lock and the
// journal was seen empty at its counter, the file holds the committed state
// whose pages the cache keeps at that counter (a journal played back since
// puts that state back with the counter). The header counts as read in the
// hold then. Every read that may go on trust asks this: the file's bytes
// are compared with the image as they stand, nothing decoded or copied.
bool TQLMDiskPageManager::TrustHeader() {
    constexpr int32_t kSize = TQLMDatabaseFileHeader::kSize;
    // The counter is the image's: a header read equal to it has it too.
    if (headerSize_ != kSize || !trust_.MayCompareHeader(header_.StateCounter()))
        return false;
    std::array<uint8_t, kSize + 2> seen;
    if (!file_.PeekAt(seen.data(), headerOffset_, kSize + 2) ||
        std::memcmp(seen.data(), header_.Bytes.data(), kSize) != 0 ||
        std::memcmp(seen.data() + kSize, &trailerLength_, 2) != 0)
        return false;
    trust_.TrustedHoldBegins(header_.StateCounter());
    return true;
}

bool TQLMDiskPageManager::TrustQuietly() {
    if (!trust_.MayTrustQuietly(header_.StateCounter()))
        return false;
    trust_.TrustedHoldBegins(header_.StateCounter());
    return true;
}

// The lock taken, the header is read under it (unless taking the lock did).
void TQLMDiskPageManager::CheckTrustedState() noexcept {
    if (trust_.SettledQuietly(header_.StateCounter()))
        return;
    int32_t counter = 0;
    try {
        ReadHeader();
        counter = header_.StateCounter();
    } catch (...) {
        trust_.SettleFailed();
        return;
    }
    trust_.SettledAt(counter);
}

bool TQLMDiskPageManager::SettleBeforeFileRead() {
    TQLMFileLock& lock = file_.FileLock();
    const bool settles = lock.Trusted();
    lock.Settle();
    if (TrustedReadStale())
        throw EQLMStaleRead();
    return settles;
}

// A file with nothing written since its last sync is not synced again (a
// commit through the journal has synced it already); one whose writes a
// failed sync dropped is, once they are written again.
void TQLMDiskPageManager::Flush() {
    TQLMPageManagerLock guard(*this);
    if (readOnly_ || !(unsynced_ || unjournalled_.Lost(file_)))
        return;
    const uint64_t syncs = file_.Syncs();
    RewriteUnjournalled();
    try {
        file_.FlushFileBuffers();
    } catch (...) {
        RewriteUnjournalledQuietly();
        throw;
    }
    unjournalled_.Synced(file_, syncs);
    unsynced_ = false;
}

// The file's bytes changed behind what this open read of them meanwhile.
void TQLMDiskPageManager::RewriteUnjournalled() {
    if (!unjournalled_.Lost(file_) || Refused())
        return;
    TQLMFileLock::TScope changing(file_.FileLock(), MapLockLevel());
    unjournalled_.Rewrite(file_, lostInPlace_);
    ForgetFileState();
}

void TQLMDiskPageManager::RewriteUnjournalledQuietly() noexcept {
    try {
        RewriteUnjournalled();
    } catch (...) {
        // Lost still: the next sync of this open tries again first.
    }
}

// ---------------------------------------------------------------------------
// Changed pages of large transactions

// Asked at every page release: the default is worked out once per page size.
int32_t TQLMDiskPageManager::SpillLimit() {
    if (spillLimit_ >= 0)
        return spillLimit_;
    if (PageSize() != defaultSpillPageSize_) {
        defaultSpillPageSize_ = PageSize();
        defaultSpillLimit_ =
            PageSize() > 0 ? static_cast<int32_t>(kDefaultSpillBytes / PageSize()) : 0;
    }
    return defaultSpillLimit_;
}

void TQLMDiskPageManager::SpillOut(TQLMPage& page) {
    if (!spill_)
        spill_ = std::make_unique<TQLMSpillFile>(PageSize());
    spillAheadCount_ = 0;
    if (page.SpillSlot < 0)
        page.SpillSlot = spillSlots_++;
    if (!Encrypted()) {
        spill_->Write(page.SpillSlot, page.GetBuffer());
    } else {
        TQLMMemoryBlock copy(PageSize());
        std::memcpy(copy.Get(), page.GetBuffer(), static_cast<size_t>(PageSize()));
        EncryptBuffer(cryptoInfo_, copy.Get(), static_cast<size_t>(PageSize()));
        spill_->Write(page.SpillSlot, copy.Get());
    }
    page.FreeBuffer();
}

// Each page enciphered on its own, as the commit would write it.
const uint8_t* TQLMDiskPageManager::RunImages(TQLMPage* const* pages, size_t count) {
    const size_t pageSize = static_cast<size_t>(PageSize());
    spillRun_.resize(count * pageSize);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* image = spillRun_.data() + i * pageSize;
        std::memcpy(image, pages[i]->GetBuffer(), pageSize);
        if (Encrypted())
            EncryptBuffer(cryptoInfo_, image, pageSize);
    }
    return spillRun_.data();
}

size_t TQLMDiskPageManager::SpillOutPages(const std::vector<TQLMPage*>& pages) noexcept {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::SpillRuns))
        return TQLMPageManager::SpillOutPages(pages);
    size_t done = 0;
    try {
        if (!spill_)
            spill_ = std::make_unique<TQLMSpillFile>(PageSize());
        spillAheadCount_ = 0;
        // Slots are given in the order the pages go, which is the order
        // the commit brings them back in.
        for (TQLMPage* page : pages)
            if (page->SpillSlot < 0)
                page->SpillSlot = spillSlots_++;
        while (done < pages.size()) {
            size_t end = done + 1;
            while (end < pages.size() && end - done < kSpillRunPages &&
                   pages[end]->SpillSlot == pages[end - 1]->SpillSlot + 1)
                ++end;
            if (end - done == 1) {
                SpillOut(*pages[done]);
                ++done;
                continue;
            }
            spill_->Write(pages[done]->SpillSlot, RunImages(pages.data() + done, end - done),
                          static_cast<int64_t>(end - done));
            for (size_t i = done; i < end; ++i)
                pages[i]->FreeBuffer();
            done = end;
        }
    } catch (...) {
        // the pages from `done` on keep their bytes
    }
    return done;
}

bool TQLMDiskPageManager::ReadSpillAhead(int64_t slot, uint8_t* bytes) {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::SpillRuns))
        return false;
    const size_t pageSize = static_cast<size_t>(PageSize());
    const int64_t last = lastSpillIn_;
    lastSpillIn_ = slot;
    if (slot >= spillAheadFirst_ && slot < spillAheadFirst_ + spillAheadCount_) {
        std::memcpy(bytes, spillAhead_.data() + (slot - spillAheadFirst_) * pageSize, pageSize);
        return true;
    }
    const int64_t count = std::min<int64_t>(kReadAheadPages, spillSlots_ - slot);
    if (slot <= last || slot - last > kStreamGap || count <= 1)
        return false;
    spillAhead_.resize(static_cast<size_t>(count) * pageSize);
    spillAheadCount_ = 0;
    try {
        spill_->Read(slot, spillAhead_.data(), count);
    } catch (const EOSError&) {
        return false; // slots past the end, say: the page's slot alone is read
    }
    spillAheadFirst_ = slot;
    spillAheadCount_ = count;
    std::memcpy(bytes, spillAhead_.data(), pageSize);
    return true;
}

void TQLMDiskPageManager::SpillIn(TQLMPage& page) {
    if (page.InPlace) {
        RewriteUnjournalled();
        if (!lostInPlace_.Empty() && lostInPlace_.Contains(page.PageNo))
            file_.RaiseLastSyncFailure();
    }
    page.AllocateBufferForRead();
    if (page.InPlace)
        file_.ReadBuffer(page.GetBuffer(), Encrypted() ? 10716 : 10466,
                         GetPagePosition(page.PageNo), PageSize());
    else if (!ReadSpillAhead(page.SpillSlot, page.GetBuffer()))
        spill_->Read(page.SpillSlot, page.GetBuffer());
    if (Encrypted())
        DecryptBuffer(cryptoInfo_, page.GetBuffer(), static_cast<size_t>(PageSize()));
}

// A fresh page was free before its transaction, so no committed row, map or
// journal reaches its place: its bytes may go there before the commit, which
// syncs the file before it counts. A rollback frees the page again; what its
// place holds then is of no account, as for any free page.
bool TQLMDiskPageManager::SpillsInPlace() {
    return !readOnly_ && file_.Opened() && QLMShortcuts::On(QLMShortcuts::TShortcut::SpillInPlace);
}

void TQLMDiskPageManager::SpillOutInPlace(const std::vector<TQLMPage*>& pages) {
    spillOrder_.assign(pages.begin(), pages.end());
    std::sort(spillOrder_.begin(), spillOrder_.end(),
              [](const TQLMPage* a, const TQLMPage* b) { return a->PageNo < b->PageNo; });
    // Written like the free-space maps, outside a commit.
    TQLMFileLock::TScope changing(file_.FileLock(), MapLockLevel());
    unsynced_ = true;
    for (size_t first = 0; first < spillOrder_.size();) {
        size_t end = first + 1;
        while (end < spillOrder_.size() && end - first < kSpillRunPages &&
               spillOrder_[end]->PageNo == spillOrder_[end - 1]->PageNo + 1)
            ++end;
        const uint8_t* bytes = spillOrder_[first]->GetBuffer();
        if (end - first > 1 || Encrypted())
            bytes = RunImages(spillOrder_.data() + first, end - first);
        for (size_t i = first; i < end; ++i) {
            if (images_)
                images_->Forget(spillOrder_[i]->PageNo);
            if (!lostInPlace_.Empty())
                lostInPlace_.Erase(spillOrder_[i]->PageNo);
        }
        const auto count = static_cast<int32_t>(end - first);
        file_.WriteBuffer(bytes, Encrypted() ? 10715 : 10469,
                          GetPagePosition(spillOrder_[first]->PageNo),
                          static_cast<int64_t>(count) * PageSize());
        unjournalled_.NotePlaced(file_, spillOrder_[first]->PageNo, count);
        first = end;
    }
    for (TQLMPage* page : spillOrder_)
        page->FreeBuffer();
    spillOrder_.clear();
}

void TQLMDiskPageManager::FitImages() noexcept {
    if (!images_ || PageSize() <= 0)
        return;
    const int64_t changed = ChangedPagesInMemory();
    if (changed == 0) {
        images_->SetRoom(images_->Capacity());
        return;
    }
    int64_t limit = transactionLimit_;
    if (limit < 0) {
        // The cache may hold twice its capacity during a commit, besides the
        // spare pages; the batch takes as much again to join a run.
        const int64_t others = 3 * int64_t{CacheCapacity()} * PageSize() +
                               2 * static_cast<int64_t>(TQLMPageWriteBatch::kDefaultLimitBytes);
        limit = (kTransactionBytes - others) / PageSize();
    }
    const int64_t room = limit - changed;
    images_->SetRoom(room > 0 ? static_cast<size_t>(room) : 0);
}

void TQLMDiskPageManager::PageChanged(int32_t pageNo) {
    if (images_)
        images_->Release(pageNo);
}

size_t TQLMDiskPageManager::PageImagesHeld() const noexcept {
    return images_ ? images_->Buffers() : 0;
}

// Where a failed sync dropped writes outside the journal, they are made
// again first: what they name lost is only known then.
void TQLMDiskPageManager::CheckPlacedPages(const TQLMSessionPages& session) {
    RewriteUnjournalled();
    if (lostInPlace_.Empty())
        return;
    bool lost = false;
    lostInPlace_.ForEach(
        [&](int32_t pageNo) { lost = lost || session.PlacedPages.Contains(pageNo); });
    for (const auto& page : session.DirtyPages)
        lost = lost || (page->InPlace && lostInPlace_.Contains(page->PageNo));
    if (lost)
        file_.RaiseLastSyncFailure();
}

void TQLMDiskPageManager::ClearSpill() {
    if (spillSlots_ == 0)
        return;
    spillSlots_ = 0;
    spillAheadCount_ = 0;
    lastSpillIn_ = -1;
    try {
        spill_->Clear();
    } catch (...) {
        spill_.reset(); // a new file next time
    }
}

// ---------------------------------------------------------------------------
// Growing and cutting the file

int32_t TQLMDiskPageManager::AllocatePageNo() {
    TQLMPageManagerLock guard(*this);
    if (!freeSpace_)
        throw EQLMException(10478, "Nil pointer occured");
    // The maps as this open wrote them, not as a failed sync left them.
    RewriteUnjournalled();
    TQLMFileLock::TScope changing(file_.FileLock(), MapLockLevel());
    int32_t pageNo = freeSpace_->AllocatePageNo(-1);
    if (pageNo == -1 || pageNo >= header_.PageCount())
        throw EQLMException::CreateFmt(10707, "Invalid PageNo = %d", {pageNo});
    return pageNo;
}

void TQLMDiskPageManager::AddPages(int32_t count, int64_t fileSize) {
    TQLMPageManagerLock guard(*this);
    if (count < 1)
        return;
    // Taken before the header changes ahead of the file: the same again
    // once it is written.
    TWriteStamp stamp;
    const bool held =
        QLMShortcuts::On(QLMShortcuts::TShortcut::GrowthAhead) && TakeWriteStamp(stamp);
    trust_.HeaderChangedAhead();
    int32_t pageCount;
    if (__builtin_add_overflow(header_.PageCount(), count, &pageCount))
        throw EQLMMathError("Integer overflow");
    header_.SetPageCount(pageCount);
    // The file grows before the header counts the pages, so a header never
    // counts pages the file does not hold.
    int64_t end = pagesStart_ + int64_t{pageCount} * PageSize();
    unsynced_ = true;
    if (fileSize < 0 || !QLMShortcuts::On(QLMShortcuts::TShortcut::SeenFileSizes))
        fileSize = file_.GetSize();
    if (fileSize < end) {
        int64_t size = end;
        if (held) {
            if (growthHold_ != stamp.Hold) {
                growthHold_ = stamp.Hold;
                grownPages_ = 0;
            }
            const int64_t ahead = std::min(grownPages_, kMaxPagesAhead);
            size += ahead * PageSize();
            grownPages_ += count + ahead;
        }
        keptFileSize_ = -1;
        file_.SetSize(size);
        grownAhead_ = grownAhead_ || size > end;
        fileSize = size;
    }
    WriteHeaderOnFileOf(fileSize);
    if (held)
        KeepFileSize(fileSize);
}

bool TQLMDiskPageManager::KeptFileSize(int64_t& size) noexcept {
    TWriteStamp stamp;
    if (keptFileSize_ < 0 || !QLMShortcuts::On(QLMShortcuts::TShortcut::GrowthAhead) ||
        !TakeWriteStamp(stamp) || !(stamp == keptSizeStamp_))
        return false;
    size = keptFileSize_;
    return true;
}

void TQLMDiskPageManager::KeepFileSize(int64_t size) noexcept {
    keptFileSize_ = -1;
    if (QLMShortcuts::On(QLMShortcuts::TShortcut::GrowthAhead) && TakeWriteStamp(keptSizeStamp_))
        keptFileSize_ = size;
}

// Pages past the header's count hold nothing: the file is cut to the count
// before a commit's journal keeps its size, and before the hold ends, so that
// the file after a commit and what other processes find are as if it had
// grown page by page.
void TQLMDiskPageManager::CutGrowthAhead() {
    if (!grownAhead_ || !file_.Opened() || Refused())
        return;
    ReadHeader();
    const int64_t end = pagesStart_ + int64_t{header_.PageCount()} * PageSize();
    int64_t size = 0;
    if (!KeptFileSize(size))
        size = file_.GetSize();
    if (size > end) {
        unsynced_ = true;
        keptFileSize_ = -1;
        file_.SetSize(end);
        KeepFileSize(end);
    }
    grownAhead_ = false;
}

void TQLMDiskPageManager::TruncateAfterPage(int32_t lastPageNo) {
    TQLMPageManagerLock guard(*this);
    trust_.HeaderChangedAhead();
    if (images_)
        images_->ForgetFrom(lastPageNo + 1);
    header_.SetPageCount(lastPageNo + 1);
    unjournalled_.CutFrom(lastPageNo + 1);
    // The header goes first for the same reason as in AddPages.
    WriteHeader();
    int64_t end = pagesStart_ + int64_t{lastPageNo + 1} * PageSize();
    unsynced_ = true;
    int64_t size = 0;
    if (!KeptFileSize(size))
        size = file_.GetSize();
    if (size != end) {
        keptFileSize_ = -1;
        file_.SetSize(end);
        KeepFileSize(end);
    }
    grownAhead_ = false;
}

// ---------------------------------------------------------------------------
// Byte locks

bool TQLMDiskPageManager::LockState() {
    return file_.LockByte(stateLockPosition_, 1);
}

bool TQLMDiskPageManager::UnlockState() {
    return file_.UnlockByte(stateLockPosition_, 1);
}

bool TQLMDiskPageManager::LockTables() {
    return file_.LockByte(stateLockPosition_ + 1, 1);
}

bool TQLMDiskPageManager::UnlockTables() {
    return file_.UnlockByte(stateLockPosition_ + 1, 1);
}

bool TQLMDiskPageManager::LockPageByte(int32_t pageNo, int16_t offset) {
    return file_.LockByte(GetPagePosition(pageNo) + offset, 1);
}

bool TQLMDiskPageManager::UnlockPageByte(int32_t pageNo, int16_t offset) {
    return file_.UnlockByte(GetPagePosition(pageNo) + offset, 1);
}

bool TQLMDiskPageManager::IsPageByteLocked(int32_t pageNo, int16_t offset) {
    return file_.IsByteLocked(GetPagePosition(pageNo) + offset);
}
