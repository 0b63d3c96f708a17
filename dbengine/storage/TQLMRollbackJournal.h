#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMDatabaseFile;
class TQLMFileIO;
class TQLMFileSystem;

// The rollback journal that makes a commit all or nothing. Before a commit
// changes the database file, the journal receives what the commit will
// overwrite (the header area and the original bytes of every page it
// writes) and goes to the medium; once the commit's pages are on the medium
// the journal is emptied, which is the moment the commit counts. A journal
// left complete by a crash or a failed write ("hot") is played back into
// the database file before anything reads it, so the file is back at its
// last committed state. A journal cut while it was written never reached
// the database file and is dropped. Where processes share the file, a
// journal counts as left over only when it is found holding the database
// file's lock (TQLMFileLock): a live committer holds that lock exclusively
// from before its journal is written until it is emptied.
//
// File "<database file>-journal", beside the database file:
//   0  "QJNL", int32 version 1
//   8  int64 header offset, int64 database file size, int32 page size,
//      int32 offset of page 0 from the header, int32 page count n
//  36  the header area (from the header offset to page 0)
//      n x {int32 page number, the page's bytes as the file held them}
//      uint32 CRC-32 of everything before, "QJNE"
class TQLMRollbackJournal {
public:
    explicit TQLMRollbackJournal(TQLMFileSystem& fileSystem);
    ~TQLMRollbackJournal();
    TQLMRollbackJournal(const TQLMRollbackJournal&) = delete;
    TQLMRollbackJournal& operator=(const TQLMRollbackJournal&) = delete;

    static std::string JournalName(const std::string& databaseFileName);

    // Plays a hot journal of the database back into it (which must be open
    // for writing) and empties the journal; drops an incomplete one. True
    // when a commit was undone. A hot journal with a read-only database
    // raises 11628.
    bool Recover(TQLMDatabaseFile& database, bool readOnly);
    // Whether the journal holds bytes: a commit in progress, or one that
    // was cut off (asked under the database file's lock, only the latter).
    bool HasLeftover(const std::string& databaseFileName);
    // Empties any journal of a database file that is made anew.
    void Discard(const std::string& databaseFileName);

    // Saves what a commit of these pages will overwrite and puts it on the
    // medium, before the commit overwrites any of them: also a commit that
    // may be lost to a power cut must not be torn by it.
    void Begin(TQLMDatabaseFile& database, int64_t headerOffset, int64_t pagesStart,
               int32_t pageSize, const std::vector<int32_t>& pageNos);
    // The commit's pages are written: the database file goes to the medium,
    // then the journal is emptied, which is the moment the commit counts.
    // With `sync` the emptied journal goes to the medium too, and the commit
    // is durable once it is there; without, a power cut may still play the
    // journal back and undo the commit whole (the file was synced first, so
    // it is never left half done). A failure before the journal is emptied
    // raises (the commit failed). Where the sync of the emptied journal fails,
    // its head is zeroed and synced, so that what the medium holds of it
    // cannot play back; false when that fails too, with the cause: the
    // commit counts, but a power cut may still bring the journal back and
    // undo it.
    bool End(TQLMDatabaseFile& database, bool sync, std::string& cause);
    // A commit failed part-way: its journal is played back now, when the
    // file can still be written (otherwise it stays for the next open).
    bool Abort(TQLMDatabaseFile& database);
    void Close() noexcept;

    bool Active() const noexcept { return active_; }

private:
    TQLMFileIO& Open(const std::string& databaseFileName);
    // The journal's bytes when it is complete and sound; else empty.
    std::vector<uint8_t> ReadComplete(TQLMFileIO& journal);
    void PlayBack(TQLMDatabaseFile& database, const std::vector<uint8_t>& journal);
    void Empty(bool sync = true);
    // Makes the journal on the medium unable to play back, by a change a
    // sync must carry; raises the file's error when that sync fails.
    void Invalidate();

    TQLMFileSystem& fileSystem_;
    std::string fileName_;
    std::unique_ptr<TQLMFileIO> io_;
    // A reader's open of the journal, for HasLeftover.
    std::unique_ptr<TQLMFileIO> probe_;
    bool active_ = false;
};
