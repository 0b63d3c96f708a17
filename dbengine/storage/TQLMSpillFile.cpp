#include "dbengine/storage/TQLMSpillFile.h"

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

void TQLMSpillFile::Write(int64_t slot, const void* bytes) {
    const auto* from = static_cast<const char*>(bytes);
    int64_t done = 0;
    while (done < slotSize_) {
        const ssize_t n = pwrite(fd_, from + done, static_cast<size_t>(slotSize_ - done),
                                 slot * slotSize_ + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("cannot write");
        done += n;
    }
}

void TQLMSpillFile::Read(int64_t slot, void* bytes) const {
    auto* to = static_cast<char*>(bytes);
    int64_t done = 0;
    while (done < slotSize_) {
        const ssize_t n =
            pread(fd_, to + done, static_cast<size_t>(slotSize_ - done), slot * slotSize_ + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("cannot read");
        done += n;
    }
}

void TQLMSpillFile::Clear() {
    if (ftruncate(fd_, 0) != 0)
        Fail("cannot empty it");
}
