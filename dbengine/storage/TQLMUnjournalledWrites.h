#pragma once

#include "dbengine/storage/TQLMPageRunSet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class TQLMDatabaseFile;

// What an open wrote to its database file outside the rollback journal (the
// free-space maps, internal files, the header between commits, a large
// transaction's fresh pages spilled to their places) since the file's last
// good sync, which put the rest on the medium. A sync that fails may drop
// what it could not write and mark it written (Linux does so with the pages
// of a failed fsync): no later sync writes it then, so a later sync that
// succeeds proves nothing for it. Nor does what the file reads: Linux keeps
// such pages readable only until it needs their memory, and then the file
// reads them as the medium holds them. After a failed sync these writes
// therefore count as not made until they are made again and a good sync
// follows, and they are made again from what this open knows they were:
// - the maps, the internal files and the header: their bytes, kept as they
//   were written (the writer hands them over) and written again as they are;
// - a spilled page: too many of them to keep, and a checksum of each would
//   cost every large transaction its time where no sync fails. Nothing can
//   show then that one reads back as written: it is lost, named to the
//   caller, and the transaction waiting on it cannot commit;
// - what was written in a write hold that ended on a file other processes
//   share (see HoldEnded): written again as the file reads it, since another
//   process may have written there after it.
// The pages a commit writes need none of this: a failed sync of the file
// fails their commit, whose journal puts them back.
class TQLMUnjournalledWrites {
public:
    // The "page" of the header area's writes.
    static constexpr int32_t kHeaderArea = -1;

    // `count` bytes were written at `position`, within page `pageNo` (or the
    // header area): they are kept, as a copy or handed over.
    void NoteBytes(const TQLMDatabaseFile& file, int32_t pageNo, int64_t position,
                   const void* bytes, size_t count);
    void NoteBytes(const TQLMDatabaseFile& file, int32_t pageNo, int64_t position,
                   std::vector<uint8_t>&& bytes);
    // `count` whole pages from `first` on were spilled to their places.
    void NotePlaced(const TQLMDatabaseFile& file, int32_t first, int32_t count);
    // Whether a sync of the file failed since they were written or last
    // made again: the medium may lack them, and no sync would write them.
    bool Lost(const TQLMDatabaseFile& file) const noexcept;
    // When they are lost, makes them again (see the class), as far as the
    // file still reaches, and adds the spilled pages to `lost`. The caller
    // keeps other opens off the file meanwhile.
    void Rewrite(TQLMDatabaseFile& file, TQLMPageRunSet& lost);
    // A sync of the file went through after `syncs` good ones: where no sync
    // failed since they were last made, they are on the medium.
    void Synced(const TQLMDatabaseFile& file, uint64_t syncs) noexcept;
    // The file was opened, made or closed: nothing written before counts.
    void Forget(const TQLMDatabaseFile& file) noexcept;
    // The open's write hold ended on a file other processes share: they may
    // write where it wrote from now on, so the bytes kept no longer tell
    // what the file must hold there.
    void HoldEnded();
    // The pages from `pageNo` on were cut off the file: what was kept of
    // them must not grow it again.
    void CutFrom(int32_t pageNo) noexcept;

private:
    struct TPiece {
        int64_t Position = 0;
        std::vector<uint8_t> Bytes;
    };

    bool Empty() const noexcept { return kept_.empty() && placed_.Empty() && fromFile_.empty(); }
    // The writes noted next come after every failed sync so far when none
    // are noted now.
    void Begin(const TQLMDatabaseFile& file) noexcept;
    // The page's piece for `count` bytes just written at `position`.
    TPiece& PieceAt(int32_t pageNo, int64_t position, size_t count);

    // By page, the pieces in the order they were written.
    std::unordered_map<int32_t, std::vector<TPiece>> kept_;
    TQLMPageRunSet placed_;
    // Positions written, each with the longest count written there.
    std::map<int64_t, int64_t> fromFile_;
    // The file's failed syncs when the writes noted were last all made.
    uint64_t madeAt_ = 0;
};
