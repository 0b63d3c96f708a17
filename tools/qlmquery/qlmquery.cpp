// qlmquery <database file> <query>: opens the database file read-only, runs
// the query and prints its rows, tab-separated after a header line.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/data/TField.h"
#include "platform/rtl/CodePage.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qlmquery <database file> <query>\n");
    return 2;
}

void PrintRows(TQLMQuery& query) {
    std::string line;
    for (int i = 0; i < query.FieldCount(); ++i)
        line += (i ? "\t" : "") + query.Fields(i).FieldName();
    std::printf("%s\n", Cp1252ToUtf8(line).c_str());
    int rows = 0;
    for (query.First(); !query.Eof(); query.Next(), ++rows) {
        line.clear();
        for (int i = 0; i < query.FieldCount(); ++i) {
            const TField& field = query.Fields(i);
            line += (i ? "\t" : "") + (field.IsNull() ? std::string("NULL") : field.AsString());
        }
        std::printf("%s\n", Cp1252ToUtf8(line).c_str());
    }
    std::printf("(%d row%s)\n", rows, rows == 1 ? "" : "s");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return Usage();
    TQLMEngine::Instance();
    RegisterLocalTableCursors();
    RegisterSQLEngine();
    try {
        TQLMDatabase database(nullptr);
        database.SetDatabaseName("QUERY");
        // A file of this machine is named by its full path; anything else is
        // taken as a path of the drive map (D:\KestCardBackup.adb).
        std::string file = argv[1];
        if (std::filesystem::exists(file))
            file = std::filesystem::absolute(file).string();
        database.SetDatabaseFileName(file);
        database.SetReadOnly(true);
        database.Open();
        TQLMQuery query(nullptr);
        query.SetDatabaseName("QUERY");
        query.SetSQLText(argv[2]);
        query.Open();
        PrintRows(query);
        query.Close();
        database.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qlmquery: %s\n", Cp1252ToUtf8(e.what()).c_str());
        return 1;
    }
    return 0;
}
