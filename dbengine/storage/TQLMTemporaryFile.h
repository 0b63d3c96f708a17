#pragma once

#include <cstdint>
#include <memory>

class TQLMFileStream;

// One of the engine's temporary files (CreateTemporaryFile), open for
// reading and writing while the object lives. It has no name: its space goes
// back to the system with the object, or with the process however it ends.
// Temporary tables keep their spilled rows in such files.
class TQLMTemporaryFile {
public:
    // Creates the file; 10104 when none can be created.
    TQLMTemporaryFile();
    TQLMTemporaryFile(const TQLMTemporaryFile&) = delete;
    TQLMTemporaryFile& operator=(const TQLMTemporaryFile&) = delete;
    ~TQLMTemporaryFile();

    TQLMFileStream& Stream() const noexcept { return *stream_; }
    int64_t Size() const;
    // Empties the file.
    void Clear();

private:
    std::unique_ptr<TQLMFileStream> stream_;
};
