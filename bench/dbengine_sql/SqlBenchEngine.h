#pragma once

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"

// The SQL engine with the MEMORY and TEMP database components, opened once
// for the program.
inline void StartSqlBenchEngine() {
    static bool started = [] {
        TQLMEngine::Instance();
        RegisterSQLEngine();
        RegisterLocalTableCursors();
        for (const char* name : {"MEMORY", "TEMP"}) {
            auto* database = new TQLMDatabase(nullptr); // lives as long as the program
            database->SetDatabaseName(name);
            database->Open();
        }
        return true;
    }();
    (void)started;
}
