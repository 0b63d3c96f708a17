#pragma once

#include "dbengine/storage/TQLMFileSystem.h"

// Database files over platform/os: share modes kept with flock between every
// opener (in this process and others), fsync on flush, close and create.
class TQLMOSFileSystem : public TQLMFileSystem {
public:
    std::unique_ptr<TQLMFileIO> CreateFile(const std::string& fileName) override;
    std::unique_ptr<TQLMFileIO> OpenFile(const std::string& fileName, bool write,
                                         bool shared) override;
    bool FileExists(const std::string& fileName) override;
    bool IsReadOnly(const std::string& fileName) override;
};
