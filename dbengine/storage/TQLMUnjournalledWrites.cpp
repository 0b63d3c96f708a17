#include "dbengine/storage/TQLMUnjournalledWrites.h"

#include "dbengine/storage/TQLMDatabaseFile.h"

#include <algorithm>
#include <vector>

namespace {

// Pages copied in one transfer; and the native errors of the transfers, as
// of a page's.
constexpr int64_t kRewritePages = 64;
constexpr int32_t kRewriteReadError = 10466;
constexpr int32_t kRewriteWriteError = 10469;

void CopyInPlace(TQLMDatabaseFile& file, std::vector<uint8_t>& buffer, int64_t position,
                 int64_t count) {
    if (count <= 0)
        return;
    buffer.resize(static_cast<size_t>(count));
    file.ReadBuffer(buffer.data(), kRewriteReadError, position, count);
    file.WriteBuffer(buffer.data(), kRewriteWriteError, position, count);
}

} // namespace

// Writes noted in an empty set came after every failed sync so far.
void TQLMUnjournalledWrites::NotePages(const TQLMDatabaseFile& file, int32_t first, int32_t count) {
    if (count <= 0)
        return;
    if (Empty())
        madeAt_ = file.FailedSyncs();
    if (count == 1)
        pages_.Insert(first);
    else
        pages_.InsertRun(first, first + (count - 1));
}

void TQLMUnjournalledWrites::NoteHeader(const TQLMDatabaseFile& file) {
    if (Empty())
        madeAt_ = file.FailedSyncs();
    header_ = true;
}

bool TQLMUnjournalledWrites::Lost(const TQLMDatabaseFile& file) const noexcept {
    return file.FailedSyncs() != madeAt_ && !Empty();
}

void TQLMUnjournalledWrites::Rewrite(TQLMDatabaseFile& file, const TLayout& layout) {
    if (!Lost(file))
        return;
    const uint64_t failures = file.FailedSyncs();
    const int64_t size = file.GetSize();
    std::vector<uint8_t> buffer;
    if (header_)
        CopyInPlace(file, buffer, layout.HeaderOffset,
                    std::min(layout.PagesStart, size) - layout.HeaderOffset);
    pages_.ForEachRun([&](int32_t first, int32_t last) {
        for (int64_t pageNo = first; pageNo <= last; pageNo += kRewritePages) {
            const int64_t from = layout.PagesStart + pageNo * layout.PageSize;
            const int64_t pages = std::min(kRewritePages, last - pageNo + 1);
            CopyInPlace(file, buffer, from, std::min(from + pages * layout.PageSize, size) - from);
        }
    });
    madeAt_ = failures;
}

void TQLMUnjournalledWrites::Synced(const TQLMDatabaseFile& file, uint64_t syncs) noexcept {
    if (file.Syncs() != syncs && !Lost(file))
        Forget(file);
}

void TQLMUnjournalledWrites::Forget(const TQLMDatabaseFile& file) noexcept {
    pages_.Clear();
    header_ = false;
    madeAt_ = file.FailedSyncs();
}
