#include "tools/common/StandardOutput.h"

#include "tools/common/EOutputError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(int code) {
    throw EOutputError("cannot write the output: " + std::string(std::strerror(code)));
}

} // namespace

void CheckStandardOutputOpen() {
    if (fcntl(STDOUT_FILENO, F_GETFL) < 0)
        Fail(errno);
}

void CheckWritten(std::FILE* out) {
    if (std::ferror(out))
        Fail(errno != 0 ? errno : EIO);
}

void WriteOutput(std::FILE* out, std::string_view text) {
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), out);
    CheckWritten(out);
}

void FlushOutput(std::FILE* out) {
    errno = 0;
    if (std::fflush(out) != 0 || std::ferror(out))
        Fail(errno != 0 ? errno : EIO);
}

void CloseOutput(std::FILE* out) {
    FlushOutput(out);
    // Some file systems report a lost write only when the file is closed.
    // The stream stays, empty, for the exit's own flush.
    if (close(fileno(out)) != 0 && errno != EINTR)
        Fail(errno);
}
