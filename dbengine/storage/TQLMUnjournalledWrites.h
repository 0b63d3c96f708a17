#pragma once

#include "dbengine/storage/TQLMPageRunSet.h"

#include <cstdint>

class TQLMDatabaseFile;

// What an open wrote to its database file outside the rollback journal (the
// free-space maps, internal files, fresh pages spilled to their places, the
// header between commits) since the file's last good sync, which put the
// rest on the medium. A sync that fails may drop what it could not write and
// mark it written (Linux does so with the pages of a failed fsync) while the
// file still reads it: no later sync writes it then, so a later sync that
// succeeds proves nothing for it. After a failed sync these writes therefore
// count as not made until they are made again, from what the file reads, and
// a good sync follows. The pages a commit writes need none of this: a failed
// sync of the file fails their commit, whose journal puts them back.
class TQLMUnjournalledWrites {
public:
    // Where the header area and the pages lie in the file.
    struct TLayout {
        int64_t HeaderOffset = 0;
        int64_t PagesStart = 0;
        int32_t PageSize = 0;
    };

    // `count` pages from `first` on were written to `file`.
    void NotePages(const TQLMDatabaseFile& file, int32_t first, int32_t count);
    void NoteHeader(const TQLMDatabaseFile& file);
    // Whether a sync of the file failed since they were written or last
    // made again: the medium may lack them, and no sync would write them.
    bool Lost(const TQLMDatabaseFile& file) const noexcept;
    // When they are lost, writes them again as the file reads them, byte for
    // byte (enciphered pages stay as they are), as far as the file still
    // reaches. The caller keeps other opens off the file meanwhile.
    void Rewrite(TQLMDatabaseFile& file, const TLayout& layout);
    // A sync of the file went through after `syncs` good ones: where no sync
    // failed since they were last made, they are on the medium.
    void Synced(const TQLMDatabaseFile& file, uint64_t syncs) noexcept;
    // The file was opened, made or closed: nothing written before counts.
    void Forget(const TQLMDatabaseFile& file) noexcept;

private:
    bool Empty() const noexcept { return !header_ && pages_.Empty(); }

    TQLMPageRunSet pages_;
    bool header_ = false;
    // The file's failed syncs when the writes noted were last all made.
    uint64_t madeAt_ = 0;
};
