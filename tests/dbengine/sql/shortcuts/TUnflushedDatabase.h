#pragma once

#include "dbengine/access/TQLMDatabase.h"

#include <memory>
#include <string>

class TQLMDatabaseData;
class TQLMFaultyFileSystem;

// A database component on a disk database file whose files are not flushed
// (they go through `files`, which skips flushes): nothing the shortcut
// verification writes has to outlive the process, and waiting for the
// medium after every statement would take most of the run. The file is
// made through the system's files when missing, encrypted with `password`
// when one is given. Another spelling of the same file's path opens it
// again beside this open, as another process would. The component closes,
// and the file's database object leaves the list of open ones, when this
// goes.
class TUnflushedDatabase {
public:
    TUnflushedDatabase(TQLMFaultyFileSystem& files, const std::string& name,
                       const std::string& file, bool exclusive = true,
                       const std::string& password = "");
    ~TUnflushedDatabase();
    TUnflushedDatabase(const TUnflushedDatabase&) = delete;
    TUnflushedDatabase& operator=(const TUnflushedDatabase&) = delete;

    TQLMDatabase& Database() noexcept { return *database_; }
    // The file's database object, while open.
    TQLMDatabaseData* Data() const;

private:
    std::string file_;
    std::unique_ptr<TQLMDatabase> database_;
};
