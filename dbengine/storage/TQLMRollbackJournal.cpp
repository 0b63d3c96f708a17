#include "dbengine/storage/TQLMRollbackJournal.h"

#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/storage/EQLMFileError.h"
#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMDatabaseFile.h"
#include "dbengine/storage/TQLMFileIO.h"
#include "dbengine/storage/TQLMFileSystem.h"
#include "platform/os/EOSError.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

constexpr char kMagic[4] = {'Q', 'J', 'N', 'L'};
constexpr char kEndMagic[4] = {'Q', 'J', 'N', 'E'};
constexpr int32_t kVersion = 1;
constexpr size_t kHeadSize = 36;
constexpr size_t kTrailerSize = 8;

struct THead {
    int64_t HeaderOffset;
    int64_t FileSize;
    int32_t PageSize;
    int32_t PagesStart;
    int32_t PageCount;
};

THead ReadHead(const std::vector<uint8_t>& journal) {
    return {GetLE<int64_t>(&journal[8]), GetLE<int64_t>(&journal[16]), GetLE<int32_t>(&journal[24]),
            GetLE<int32_t>(&journal[28]), GetLE<int32_t>(&journal[32])};
}

// A call on the journal's own file that the system refused, with the kind
// of the call.
class EJournalCallFailed : public EOSError {
public:
    EJournalCallFailed(const EOSError& error, TQLMStorageFailureKind call)
        : EOSError(error.Message(), error.ErrorCode()),
          kind_(StorageFailureKindOf(error.ErrorCode(), call)) {}

    TQLMStorageFailureKind Kind() const noexcept { return kind_; }

private:
    TQLMStorageFailureKind kind_;
};

// Runs one call on the journal's file, which raises EJournalCallFailed.
template <class F>
auto JournalCall(TQLMStorageFailureKind kind, F&& call) {
    try {
        return call();
    } catch (const EJournalCallFailed&) {
        throw;
    } catch (const EOSError& e) {
        throw EJournalCallFailed(e, kind);
    }
}

// The journal's file, whose every failed call says what kind of call it was.
class TJournalFile : public TQLMFileIO {
public:
    explicit TJournalFile(std::unique_ptr<TQLMFileIO> file) : file_(std::move(file)) {}

    int64_t ReadAt(void* buffer, int64_t position, int64_t count) override {
        return JournalCall(TQLMStorageFailureKind::Read,
                           [&] { return file_->ReadAt(buffer, position, count); });
    }
    void WriteAt(const void* buffer, int64_t position, int64_t count) override {
        JournalCall(TQLMStorageFailureKind::Write,
                    [&] { file_->WriteAt(buffer, position, count); });
    }
    int64_t Size() override {
        return JournalCall(TQLMStorageFailureKind::Read, [&] { return file_->Size(); });
    }
    void SetSize(int64_t size) override {
        JournalCall(TQLMStorageFailureKind::Write, [&] { file_->SetSize(size); });
    }
    void Flush() override {
        JournalCall(TQLMStorageFailureKind::Sync, [&] { file_->Flush(); });
    }
    void Close() override {
        JournalCall(TQLMStorageFailureKind::Write, [&] { file_->Close(); });
    }
    bool TryLock(int64_t position, int64_t length, bool exclusive) override {
        return file_->TryLock(position, length, exclusive);
    }
    void Unlock(int64_t position, int64_t length) override { file_->Unlock(position, length); }
    bool CanLock(int64_t position, int64_t length, bool exclusive) override {
        return file_->CanLock(position, length, exclusive);
    }

private:
    std::unique_ptr<TQLMFileIO> file_;
};

std::unique_ptr<TQLMFileIO> OpenJournalFile(TQLMFileSystem& files, const std::string& name,
                                            bool write) {
    return JournalCall(write ? TQLMStorageFailureKind::Write : TQLMStorageFailureKind::Read, [&] {
        return std::make_unique<TJournalFile>(files.OpenFile(name, write, true));
    });
}

// The journal's own file errors reach callers as engine errors of the
// storage, of the kind of the call that failed.
template <class F>
auto Guarded(const std::string& databaseFileName, F&& work) {
    try {
        return work();
    } catch (const EOSError& e) {
        const auto* call = dynamic_cast<const EJournalCallFailed*>(&e);
        throw EQLMFileError(
            EQLMException::CreateFmt(QLMNativeErrors::kJournalFailed,
                                     QLMNativeErrors::kJournalFailedText,
                                     {databaseFileName, e.Message()}),
            call != nullptr ? call->Kind()
                            : StorageFailureKindOf(e.ErrorCode(), TQLMStorageFailureKind::Write));
    }
}

// The journal goes out in pieces of 64 KB, so that a commit of many pages
// does not hold a second copy of them in memory, and a piece comes from the
// memory the process has used before: a piece of a megabyte was fresh memory
// for every commit, and its first touch cost a page fault for every 4 KB.
constexpr size_t kPiece = size_t{1} << 16;

// A piece of the journal as it is put together: room for it at once, and
// bytes that are read into it not set beforehand.
class TPiece {
public:
    explicit TPiece(size_t capacity) : data_(new uint8_t[capacity]), capacity_(capacity) {}

    uint8_t* Grow(size_t count) {
        if (size_ + count > capacity_)
            throw std::length_error("journal piece overflow");
        uint8_t* at = data_.get() + size_;
        size_ += count;
        return at;
    }
    void Append(const void* bytes, size_t count) { std::memcpy(Grow(count), bytes, count); }
    template <class T>
    void AppendLE(T value) {
        PutLE<T>(Grow(sizeof(T)), value);
    }
    const uint8_t* Data() const noexcept { return data_.get(); }
    size_t Size() const noexcept { return size_; }
    void Clear() noexcept { size_ = 0; }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_;
    size_t size_ = 0;
};

// Reads pages of the database file into the places they take in the
// journal: pages that lie one after another in the file come in one read,
// whatever their order in the journal.
class TPageReader {
public:
    TPageReader(TQLMDatabaseFile& database, int64_t pagesStart, int32_t pageSize)
        : database_(database), pagesStart_(pagesStart), pageSize_(pageSize) {}

    void Want(int32_t pageNo, uint8_t* into) { wanted_.push_back({pageNo, into}); }

    void ReadAll() {
        std::sort(wanted_.begin(), wanted_.end(),
                  [](const TWanted& a, const TWanted& b) { return a.PageNo < b.PageNo; });
        const auto size = static_cast<size_t>(pageSize_);
        for (size_t first = 0; first < wanted_.size();) {
            size_t end = first + 1;
            while (end < wanted_.size() && end - first < kMaxRun &&
                   wanted_[end].PageNo == wanted_[end - 1].PageNo + 1)
                ++end;
            const int64_t position = pagesStart_ + int64_t{wanted_[first].PageNo} * pageSize_;
            const size_t run = end - first;
            if (run == 1) {
                database_.ReadBuffer(wanted_[first].Into, 11630, position, pageSize_);
            } else {
                run_.resize(run * size);
                database_.ReadBuffer(run_.data(), 11630, position,
                                     static_cast<int64_t>(run * size));
                for (size_t i = 0; i < run; ++i)
                    std::memcpy(wanted_[first + i].Into, run_.data() + i * size, size);
            }
            first = end;
        }
        wanted_.clear();
    }

private:
    static constexpr size_t kMaxRun = 64;
    struct TWanted {
        int32_t PageNo;
        uint8_t* Into;
    };

    TQLMDatabaseFile& database_;
    int64_t pagesStart_;
    int32_t pageSize_;
    std::vector<TWanted> wanted_;
    std::vector<uint8_t> run_;
};

} // namespace

TQLMRollbackJournal::TQLMRollbackJournal(TQLMFileSystem& fileSystem) : fileSystem_(fileSystem) {}

TQLMRollbackJournal::~TQLMRollbackJournal() {
    Close();
}

std::string TQLMRollbackJournal::JournalName(const std::string& databaseFileName) {
    return databaseFileName + "-journal";
}

void TQLMRollbackJournal::Close() noexcept {
    for (auto* file : {&io_, &probe_}) {
        if (*file) {
            try {
                (*file)->Close();
            } catch (...) {
            }
        }
        file->reset();
    }
    active_ = false;
}

// Every opener of a shared database file reads the journal, so it is never
// held exclusively: a new one is made, closed and opened again shared. The
// callers hold the database file's exclusive lock, so no one else makes it.
TQLMFileIO& TQLMRollbackJournal::Open(const std::string& databaseFileName) {
    const std::string name = JournalName(databaseFileName);
    if (io_ && fileName_ == name)
        return *io_;
    Close();
    fileName_ = name;
    JournalCall(TQLMStorageFailureKind::Write, [&] {
        if (!fileSystem_.FileExists(name))
            fileSystem_.CreateFile(name)->Close();
    });
    io_ = OpenJournalFile(fileSystem_, name, true);
    return *io_;
}

bool TQLMRollbackJournal::HasLeftover(const std::string& databaseFileName) {
    return Guarded(databaseFileName, [&] {
        if (io_)
            return io_->Size() > 0;
        if (!probe_) {
            const std::string name = JournalName(databaseFileName);
            if (!fileSystem_.FileExists(name))
                return false;
            probe_ = OpenJournalFile(fileSystem_, name, false);
        }
        return probe_->Size() > 0;
    });
}

std::vector<uint8_t> TQLMRollbackJournal::ReadComplete(TQLMFileIO& journal) {
    const int64_t size = journal.Size();
    if (size < static_cast<int64_t>(kHeadSize + kTrailerSize) || size > (int64_t{1} << 31))
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (journal.ReadAt(bytes.data(), 0, size) != size)
        return {};
    const size_t body = bytes.size() - kTrailerSize;
    if (std::memcmp(bytes.data(), kMagic, 4) != 0 || GetLE<int32_t>(&bytes[4]) != kVersion ||
        std::memcmp(&bytes[body + 4], kEndMagic, 4) != 0 ||
        GetLE<uint32_t>(&bytes[body]) != CalcCrc32(0, bytes.data(), body))
        return {};
    const THead head = ReadHead(bytes);
    const int64_t headerArea = int64_t{head.PagesStart};
    const int64_t expected = static_cast<int64_t>(kHeadSize) + headerArea +
                             int64_t{head.PageCount} * (4 + int64_t{head.PageSize}) +
                             static_cast<int64_t>(kTrailerSize);
    if (head.PageSize <= 0 || head.PagesStart <= 0 || head.PageCount < 0 || head.HeaderOffset < 0 ||
        expected != size)
        return {};
    return bytes;
}

void TQLMRollbackJournal::PlayBack(TQLMDatabaseFile& database,
                                   const std::vector<uint8_t>& journal) {
    const THead head = ReadHead(journal);
    size_t at = kHeadSize;
    database.WriteBuffer(&journal[at], 11629, head.HeaderOffset, head.PagesStart);
    at += static_cast<size_t>(head.PagesStart);
    const int64_t pagesStart = head.HeaderOffset + head.PagesStart;
    for (int32_t i = 0; i < head.PageCount; ++i) {
        const int32_t pageNo = GetLE<int32_t>(&journal[at]);
        at += 4;
        database.WriteBuffer(&journal[at], 11629, pagesStart + int64_t{pageNo} * head.PageSize,
                             head.PageSize);
        at += static_cast<size_t>(head.PageSize);
    }
    database.SetSize(head.FileSize);
    database.FlushFileBuffers();
}

// Once emptied the journal holds nothing this process would play back,
// whether or not the sync after goes through; a power cut before that sync
// may bring it back (see End).
void TQLMRollbackJournal::Empty(bool sync) {
    io_->SetSize(0);
    active_ = false;
    if (sync)
        io_->Flush();
}

bool TQLMRollbackJournal::Recover(TQLMDatabaseFile& database, bool readOnly) {
    return Guarded(database.FileName(), [&] {
        const std::string name = JournalName(database.FileName());
        if (!fileSystem_.FileExists(name))
            return false;
        std::unique_ptr<TQLMFileIO> reader = OpenJournalFile(fileSystem_, name, false);
        const bool hasBytes = reader->Size() > 0;
        const std::vector<uint8_t> journal =
            hasBytes ? ReadComplete(*reader) : std::vector<uint8_t>();
        reader->Close();
        if (!hasBytes)
            return false;
        if (readOnly) {
            if (journal.empty())
                return false; // a cut journal: the database file was not touched
            throw EQLMException::CreateFmt(QLMNativeErrors::kUnfinishedCommitReadOnly,
                                           QLMNativeErrors::kUnfinishedCommitReadOnlyText,
                                           {database.FileName()});
        }
        Open(database.FileName());
        if (!journal.empty())
            PlayBack(database, journal);
        Empty();
        return !journal.empty();
    });
}

void TQLMRollbackJournal::Discard(const std::string& databaseFileName) {
    return Guarded(databaseFileName, [&] {
        if (!fileSystem_.FileExists(JournalName(databaseFileName)))
            return;
        Open(databaseFileName);
        Empty();
    });
}

void TQLMRollbackJournal::Begin(TQLMDatabaseFile& database, int64_t headerOffset,
                                int64_t pagesStart, int32_t pageSize,
                                const std::vector<int32_t>& pageNos) {
    return Guarded(database.FileName(), [&] {
        const int64_t fileSize = database.GetSize();
        const auto headerArea = static_cast<int32_t>(pagesStart - headerOffset);
        std::vector<int32_t> saved;
        for (int32_t pageNo : pageNos)
            if (pageNo >= 0 && pagesStart + (int64_t{pageNo} + 1) * pageSize <= fileSize)
                saved.push_back(pageNo);
        const size_t pieceBytes = static_cast<size_t>(pageSize) + 4;
        const size_t headBytes = kHeadSize + static_cast<size_t>(headerArea);
        TPiece piece(std::max(headBytes, std::min(kPiece, headBytes + saved.size() * pieceBytes)) +
                     pieceBytes + kTrailerSize);
        piece.Append(kMagic, 4);
        piece.AppendLE<int32_t>(kVersion);
        piece.AppendLE<int64_t>(headerOffset);
        piece.AppendLE<int64_t>(fileSize);
        piece.AppendLE<int32_t>(pageSize);
        piece.AppendLE<int32_t>(headerArea);
        piece.AppendLE<int32_t>(static_cast<int32_t>(saved.size()));
        database.ReadBuffer(piece.Grow(static_cast<size_t>(headerArea)), 11630, headerOffset,
                            headerArea);
        TQLMFileIO& journal = Open(database.FileName());
        active_ = true;
        journal.SetSize(0);
        int64_t written = 0;
        uint32_t crc = 0;
        const auto writeOut = [&] {
            crc = CalcCrc32(crc, piece.Data(), piece.Size());
            journal.WriteAt(piece.Data(), written, static_cast<int64_t>(piece.Size()));
            written += static_cast<int64_t>(piece.Size());
            piece.Clear();
        };
        TPageReader reader(database, pagesStart, pageSize);
        for (size_t next = 0; next < saved.size();) {
            // The pages that still fit the piece (one at least in an empty one).
            size_t room = piece.Size() < kPiece ? (kPiece - piece.Size()) / pieceBytes : 0;
            if (piece.Size() == 0)
                room = std::max<size_t>(room, 1);
            if (room == 0) {
                writeOut();
                continue;
            }
            const size_t count = std::min(room, saved.size() - next);
            for (size_t i = next; i < next + count; ++i) {
                piece.AppendLE<int32_t>(saved[i]);
                reader.Want(saved[i], piece.Grow(static_cast<size_t>(pageSize)));
            }
            reader.ReadAll();
            next += count;
        }
        crc = CalcCrc32(crc, piece.Data(), piece.Size());
        piece.AppendLE<uint32_t>(crc);
        piece.Append(kEndMagic, 4);
        journal.WriteAt(piece.Data(), written, static_cast<int64_t>(piece.Size()));
        journal.Flush();
    });
}

// A sync that fails may have dropped what it could not write and marked it
// written (Linux does so with the pages of a failed fsync): a second sync
// then has nothing to write and succeeds while the medium still holds the
// whole journal. So the failure is never made good by syncing the same thing
// again. A fresh change goes in instead, which the next sync must carry and
// which makes the journal unable to play back whatever else of it the
// medium holds: its head is zeroed. Once that sync succeeds, the journal on
// the medium is empty or invalid, and the commit is durable. Until one does,
// the journal may come back at a power cut: the commit is not reported done
// then, and nothing that only a durable commit may write (the pages it
// freed) is written.
bool TQLMRollbackJournal::End(TQLMDatabaseFile& database, bool sync, std::string& cause) {
    return Guarded(database.FileName(), [&] {
        if (!active_)
            return true;
        database.FlushFileBuffers();
        Empty(false);
        if (!sync)
            return true;
        try {
            io_->Flush();
            return true;
        } catch (const EOSError&) {
            // Made unplayable below.
        }
        try {
            Invalidate();
        } catch (const EOSError& e) {
            cause = e.Message();
            return false;
        }
        return true;
    });
}

// The zeroed head goes to the medium; then the journal is emptied again
// for this process and the others, its size to be put on the medium by the
// next sync of it. A journal on the medium that holds the zeroed head, of
// whatever size, is dropped when found: it names no commit.
void TQLMRollbackJournal::Invalidate() {
    const uint8_t zeros[kHeadSize] = {};
    io_->WriteAt(zeros, 0, static_cast<int64_t>(kHeadSize));
    io_->Flush();
    try {
        io_->SetSize(0);
    } catch (const EOSError&) {
        // The journal holds only the zeroed head, which plays nothing back:
        // the next commit's journal replaces it, an open drops it.
    }
}

bool TQLMRollbackJournal::Abort(TQLMDatabaseFile& database) {
    return Guarded(database.FileName(), [&] {
        if (!active_ || !io_)
            return false;
        const std::vector<uint8_t> journal = ReadComplete(*io_);
        if (!journal.empty())
            PlayBack(database, journal);
        Empty();
        return !journal.empty();
    });
}
