#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TQLMFileStream;

// One of the engine's "QLM" temporary files, open for reading and writing
// while the object lives and deleted when it goes. Temporary tables keep
// their spilled rows and their BLOB values in such files.
class TQLMTemporaryFile {
public:
    // Creates the file; 10104 when none can be created.
    TQLMTemporaryFile();
    TQLMTemporaryFile(const TQLMTemporaryFile&) = delete;
    TQLMTemporaryFile& operator=(const TQLMTemporaryFile&) = delete;
    ~TQLMTemporaryFile();

    TQLMFileStream& Stream() const noexcept { return *stream_; }
    const std::string& FileName() const noexcept { return fileName_; }
    int64_t Size() const;
    // Empties the file.
    void Clear();

private:
    std::string fileName_;
    std::unique_ptr<TQLMFileStream> stream_;
};
