#pragma once

// The engine as the fuzz targets of SQL text and database files use it: the
// built-in databases, the SQL layer and a folder of their own for files.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMQuery.h"
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <memory>
#include <string>
#include <vector>

class TFuzzDatabase {
public:
    // The engine started once per process, with its folder.
    static TFuzzDatabase& Instance();

    // A database component "FUZZ" on the file (made first with `create`,
    // encrypted with `algorithm`), opened exclusively, so nothing waits on
    // other processes. An encrypted file opens with the password "fuzz".
    std::unique_ptr<TQLMDatabase> Open(const std::string& fileName, bool readOnly,
                                       bool create = false, uint8_t algorithm = 0);
    // A new database file with a small table of every common type, memos
    // (BLOBs) among them.
    std::string MakeSample(const std::string& name, uint8_t algorithm = 0);
    // Runs the statement on the database; reads every value of a SELECT's
    // result.
    static void Run(const std::string& database, const std::string& sql);
    std::string File(const std::string& name) const { return folder_.File(name); }

private:
    TFuzzDatabase();

    TQLMTestFolder folder_;
};
