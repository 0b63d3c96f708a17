#include "dbengine/storage/TQLMSpillFile.h"

#include "dbengine/base/QLMWholeTransfers.h"
#include "platform/os/EOSError.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A read that failed says so by its class (the kind of storage failure it
// is); any other call is a change of the file.
[[noreturn]] void Fail(const char* what, bool read = false) {
    const int error = errno;
    std::string message = std::string("Error in the spill file of a transaction - ") + what;
    if (read)
        throw EReadError(std::move(message), error);
    throw EWriteError(std::move(message), error);
}

// The file has no name, so nothing of it outlives the process.
TFileStream OpenNameless() {
    try {
        return TFileStream::CreateTemporary(std::filesystem::temp_directory_path().string(),
                                            "qlmspill-");
    } catch (const EOSError& e) {
        errno = e.ErrorCode();
        Fail("cannot create it");
    }
}

} // namespace

TQLMSpillFile::TQLMSpillFile(int32_t slotSize) : file_(OpenNameless()), slotSize_(slotSize) {}

TQLMSpillFile::~TQLMSpillFile() = default;

void TQLMSpillFile::Write(int64_t slot, const void* bytes, int64_t slots) {
    if (!QLMWholeTransfers::WriteAt(file_.Handle(), bytes, slots * slotSize_, slot * slotSize_))
        Fail("cannot write");
}

void TQLMSpillFile::Read(int64_t slot, void* bytes, int64_t slots) const {
    if (!QLMWholeTransfers::ReadAt(file_.Handle(), bytes, slots * slotSize_, slot * slotSize_))
        Fail("cannot read", true);
}

void TQLMSpillFile::Clear() {
    if (ftruncate(file_.Handle(), 0) != 0)
        Fail("cannot empty it");
}
