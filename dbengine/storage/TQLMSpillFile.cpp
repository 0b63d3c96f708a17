#include "dbengine/storage/TQLMSpillFile.h"

#include "dbengine/base/QLMWholeTransfers.h"
#include "platform/os/EOSError.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what) {
    throw EOSError(std::string("Error in the spill file of a transaction - ") + what, errno);
}

// O_TMPFILE gives a file without a name; where the file system lacks it, a
// named file is made and its name removed at once.
int OpenNameless() {
    const std::string folder = std::filesystem::temp_directory_path().string();
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = folder + "/qlmspill-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        Fail("cannot create it");
    unlink(pattern.c_str());
    return fd;
}

} // namespace

TQLMSpillFile::TQLMSpillFile(int32_t slotSize) : fd_(OpenNameless()), slotSize_(slotSize) {}

TQLMSpillFile::~TQLMSpillFile() {
    close(fd_);
}

void TQLMSpillFile::Write(int64_t slot, const void* bytes, int64_t slots) {
    if (!QLMWholeTransfers::WriteAt(fd_, bytes, slots * slotSize_, slot * slotSize_))
        Fail("cannot write");
}

void TQLMSpillFile::Read(int64_t slot, void* bytes, int64_t slots) const {
    if (!QLMWholeTransfers::ReadAt(fd_, bytes, slots * slotSize_, slot * slotSize_))
        Fail("cannot read");
}

void TQLMSpillFile::Clear() {
    if (ftruncate(fd_, 0) != 0)
        Fail("cannot empty it");
}
