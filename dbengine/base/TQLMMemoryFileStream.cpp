/*
 * Makes the stream over a fresh anonymous in-memory file, or gives nullptr where the system has
 * none, and closes that file when the stream is destroyed.
 */
#include "dbengine/base/TQLMMemoryFileStream.h"

#include <sys/mman.h>
#include <unistd.h>

std::unique_ptr<TQLMMemoryFileStream> TQLMMemoryFileStream::Create() {
#ifdef MFD_CLOEXEC
    const int descriptor = memfd_create("QLM", MFD_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<TQLMMemoryFileStream>(new TQLMMemoryFileStream(descriptor));
#else
    return nullptr;
#endif
}

TQLMMemoryFileStream::~TQLMMemoryFileStream() {
    close(descriptor_);
}
