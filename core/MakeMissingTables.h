#pragma once

#include "core/TSchemaTables.h"

#include <string>

// Makes every table of the schema that `root` (a Windows-form or native
// folder) does not hold yet, in its folder below the root, with its fields and
// indexes. Tables that exist are left as they are, rows and all. Returns the
// number of tables made.
int MakeMissingTables(const TSchemaTables& schema, const std::string& root);
