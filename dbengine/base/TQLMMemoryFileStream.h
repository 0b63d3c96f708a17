#pragma once

#include "dbengine/base/TQLMWindowedFileStream.h"

#include <memory>

// A windowed stream over an anonymous file in the system's memory that it
// owns. A large stream written once and read once so touches no fresh
// memory of the process: fresh pages of its own would each cost a fault
// when first touched (most of all in a virtual machine), while the system
// fills the file's pages without one, a window's transfer at a time.
class TQLMMemoryFileStream : public TQLMWindowedFileStream {
public:
    // nullptr where the system gives no such file.
    static std::unique_ptr<TQLMMemoryFileStream> Create();
    ~TQLMMemoryFileStream() override;

private:
    explicit TQLMMemoryFileStream(int descriptor) noexcept
        : TQLMWindowedFileStream(descriptor), descriptor_(descriptor) {}

    // Its own, kept where the stream goes on in another file.
    int descriptor_;
};
