/*
 * Makes, opens and closes the sessions file through a locked internal database file, and reads the
 * maximum session count from its size.
 */
#include "dbengine/storage/TQLMActiveSessionsFile.h"

#include "dbengine/base/QLMConstants.h"

namespace {

constexpr int32_t kOwner = -3;

} // namespace

TQLMActiveSessionsFile::TQLMActiveSessionsFile(TQLMDiskPageManager& pageManager,
                                               const TQLMLockParams& lockParams)
    : pageManager_(pageManager), lockParams_(lockParams) {}

int32_t TQLMActiveSessionsFile::CreateFile(int32_t maxSessionCount) {
    TQLMInternalLockedDBFile file(pageManager_, PageTypeIDActiveSessionList);
    // One byte per session, so the count given here becomes the file's size.
    file.CreateFile(maxSessionCount, kOwner);
    return file.FirstPageNo();
}

void TQLMActiveSessionsFile::OpenFile(int32_t firstPageNo) {
    // Any file already open is dropped first, and file_ is set only after OpenFile returns, so a
    // failed open leaves the object closed.
    CloseFile();
    auto file =
        std::make_unique<TQLMInternalLockedDBFile>(pageManager_, PageTypeIDActiveSessionList);
    file->OpenFile(firstPageNo);
    file_ = std::move(file);
}

void TQLMActiveSessionsFile::CloseFile() {
    file_.reset();
}

int32_t TQLMActiveSessionsFile::MaxSessionCount() const noexcept {
    return file_ ? static_cast<int32_t>(file_->Size()) : 0;
}
