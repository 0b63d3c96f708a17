#pragma once

#include "dbengine/storage/TQLMFileIO.h"

#include <memory>
#include <string>

// Where the database file's I/O goes: the operating system's files, or a
// stand-in (such as the fault-injecting layer of the tests) that a caller
// hands to the disk page manager. Names are Windows-form paths resolved
// through the drive map, or native paths starting with '/'. Failures raise
// EOSError with the system's error code.
class TQLMFileSystem {
public:
    virtual ~TQLMFileSystem() = default;

    // Creates the file, replacing an existing one, for reading and writing,
    // held exclusively; the new file and its folder entry are on the medium
    // when this returns.
    virtual std::unique_ptr<TQLMFileIO> CreateFile(const std::string& fileName) = 0;
    // Opens an existing file. `shared` lets other openers read and write;
    // otherwise the file is held exclusively (and the open fails while
    // anyone else has it open).
    virtual std::unique_ptr<TQLMFileIO> OpenFile(const std::string& fileName, bool write,
                                                 bool shared) = 0;
    virtual bool FileExists(const std::string& fileName) = 0;
    virtual bool IsReadOnly(const std::string& fileName) = 0;

    // The operating system's files.
    static TQLMFileSystem& OS();
};
