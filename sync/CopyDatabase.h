#pragma once

#include "dbengine/access/TQLMDatabase.h"

#include <memory>
#include <string>

// A database component of its own, closed, on a copy of the backup (on drive
// E:, on the stick, in the archive), under the database name `name`: a copy
// is only read, so it is opened read-only and shared.
inline std::unique_ptr<TQLMDatabase> CopyDatabase(const std::string& file,
                                                  const std::string& name) {
    auto database = std::make_unique<TQLMDatabase>(nullptr);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file);
    database->SetReadOnly(true);
    database->SetExclusive(false);
    return database;
}
