/*
 * Keeps what was written outside the journal and writes it again after a failed sync. The
 * NoteBytes and NotePlaced calls record writes, and Begin stamps the failed-sync count when
 * recording starts from empty. Lost compares that stamp with the file's count, and Rewrite copies
 * fromFile_ ranges, then kept pieces, then reports spilled runs. Synced and Forget clear the
 * record; HoldEnded turns kept bytes into positions to copy.
 */
#include "dbengine/storage/TQLMUnjournalledWrites.h"

#include "dbengine/storage/TQLMDatabaseFile.h"

#include <algorithm>

namespace {

// The native errors of the transfers, as of a page's.
constexpr int32_t kRewriteReadError = 10466;
constexpr int32_t kRewriteWriteError = 10469;

void CopyInPlace(TQLMDatabaseFile& file, std::vector<uint8_t>& buffer, int64_t position,
                 int64_t count) {
    if (count <= 0)
        return;
    // Reading and then writing the same range sends the file's current bytes through the write
    // path again.
    buffer.resize(static_cast<size_t>(count));
    file.ReadBuffer(buffer.data(), kRewriteReadError, position, count);
    file.WriteBuffer(buffer.data(), kRewriteWriteError, position, count);
}

} // namespace

void TQLMUnjournalledWrites::Begin(const TQLMDatabaseFile& file) noexcept {
    // Only the first write noted into an empty record stamps madeAt_, so a failure after any noted
    // write makes all of them lost.
    if (Empty())
        madeAt_ = file.FailedSyncs();
}

// The pieces the new one covers were written over: they go, and it comes
// last, as it was written last; the buffer of one of them serves it.
TQLMUnjournalledWrites::TPiece& TQLMUnjournalledWrites::PieceAt(int32_t pageNo, int64_t position,
                                                                size_t count) {
    std::vector<TPiece>& pieces = kept_[pageNo];
    // The place written last written again: mostly so.
    if (!pieces.empty() && pieces.back().Position == position &&
        pieces.back().Bytes.size() == count)
        return pieces.back();
    std::vector<uint8_t> reused;
    const auto end = position + static_cast<int64_t>(count);
    // Only pieces lying wholly inside [position, end) are dropped. A partly overlapping piece
    // stays ahead of the new one, so the newer bytes still win on rewrite. Example: writing
    // 96..112 drops a piece at 100 of 8 bytes, but keeps one at 92 of 8 bytes.
    for (auto piece = pieces.begin(); piece != pieces.end();) {
        if (piece->Position < position ||
            piece->Position + static_cast<int64_t>(piece->Bytes.size()) > end) {
            ++piece;
            continue;
        }
        // The largest buffer among the dropped pieces is kept for the caller to assign into.
        if (piece->Bytes.capacity() > reused.capacity())
            reused = std::move(piece->Bytes);
        piece = pieces.erase(piece);
    }
    pieces.push_back({position, std::move(reused)});
    return pieces.back();
}

void TQLMUnjournalledWrites::NoteBytes(const TQLMDatabaseFile& file, int32_t pageNo,
                                       int64_t position, const void* bytes, size_t count) {
    Begin(file);
    const auto* from = static_cast<const uint8_t*>(bytes);
    PieceAt(pageNo, position, count).Bytes.assign(from, from + count);
}

void TQLMUnjournalledWrites::NoteBytes(const TQLMDatabaseFile& file, int32_t pageNo,
                                       int64_t position, std::vector<uint8_t>&& bytes) {
    Begin(file);
    PieceAt(pageNo, position, bytes.size()).Bytes = std::move(bytes);
}

void TQLMUnjournalledWrites::NotePlaced(const TQLMDatabaseFile& file, int32_t first,
                                        int32_t count) {
    if (count <= 0)
        return;
    Begin(file);
    if (count == 1)
        placed_.Insert(first);
    else
        placed_.InsertRun(first, first + (count - 1));
}

bool TQLMUnjournalledWrites::Lost(const TQLMDatabaseFile& file) const noexcept {
    return file.FailedSyncs() != madeAt_ && !Empty();
}

// What was written as the file read it comes first: anything kept of the
// same place was written after it.
void TQLMUnjournalledWrites::Rewrite(TQLMDatabaseFile& file, TQLMPageRunSet& lost) {
    if (!Lost(file))
        return;
    const uint64_t failures = file.FailedSyncs();
    const int64_t size = file.GetSize();
    std::vector<uint8_t> buffer;
    for (const auto& [position, count] : fromFile_)
        CopyInPlace(file, buffer, position, std::min(position + count, size) - position);
    for (const auto& [pageNo, pieces] : kept_)
        for (const TPiece& piece : pieces) {
            const auto count = static_cast<int64_t>(piece.Bytes.size());
            // Pieces that reach past the end are skipped, so they never grow the file.
            if (piece.Position + count <= size)
                file.WriteBuffer(piece.Bytes.data(), kRewriteWriteError, piece.Position, count);
        }
    placed_.ForEachRun([&lost](int32_t first, int32_t last) { lost.InsertRun(first, last); });
    // The records stay after this: Lost is false until another sync fails, and then Rewrite writes
    // them again.
    madeAt_ = failures;
}

void TQLMUnjournalledWrites::Synced(const TQLMDatabaseFile& file, uint64_t syncs) noexcept {
    // The record is dropped only if the good-sync count moved past syncs and no failure came after
    // the writes were last made.
    if (file.Syncs() != syncs && !Lost(file))
        Forget(file);
}

void TQLMUnjournalledWrites::Forget(const TQLMDatabaseFile& file) noexcept {
    kept_.clear();
    placed_.Clear();
    fromFile_.clear();
    madeAt_ = file.FailedSyncs();
}

void TQLMUnjournalledWrites::HoldEnded() {
    for (const auto& [pageNo, pieces] : kept_)
        for (const TPiece& piece : pieces) {
            // Each position keeps the longest count written there.
            int64_t& count = fromFile_[piece.Position];
            count = std::max(count, static_cast<int64_t>(piece.Bytes.size()));
        }
    kept_.clear();
}

void TQLMUnjournalledWrites::CutFrom(int32_t pageNo) noexcept {
    // Header-area pieces (kHeaderArea) stay for any pageNo above it; placed_ and fromFile_ are
    // left as they are.
    std::erase_if(kept_, [pageNo](const auto& entry) { return entry.first >= pageNo; });
}
