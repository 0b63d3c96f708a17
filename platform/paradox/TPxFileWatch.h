#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Sees every change of an open table file before it is made, and every sync
// before it is asked for: a test's way to play a power loss over the files
// (installed with TPxFile::SetWatch). A watch may raise to refuse the
// change or the sync.
class TPxFileWatch {
public:
    virtual ~TPxFileWatch() = default;
    virtual void BeforeWrite(const std::string& path, uint64_t offset, const void* bytes,
                             size_t count) = 0;
    virtual void BeforeTruncate(const std::string& path, uint64_t size) = 0;
    virtual void BeforeSync(const std::string& path) = 0;
};
