/*
 * Starts the database engine and its SQL layer once per process, and gives the fuzz targets three
 * tools on top of it: opening a file as the database component "FUZZ", building a small sample
 * file, and running one SQL statement. MakeSample opens its file through Open and keeps the
 * component open while it calls Run with the name "FUZZ", because Run finds its database by that
 * name. Run reads a SELECT row by row and executes any other statement.
 */
#include "tests/fuzz/TFuzzDatabase.h"

#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/data/TField.h"
#include "platform/rtl/StrUtils.h"
#include "tests/dbengine/access/QLMLocalTestSupport.h"

TFuzzDatabase& TFuzzDatabase::Instance() {
    // A function-local static, so the engine and its folder are set up on the first call and
    // shared by every later one.
    static TFuzzDatabase instance;
    return instance;
}

TFuzzDatabase::TFuzzDatabase() {
    StartTestEngine();
    RegisterSQLEngine();
}

std::unique_ptr<TQLMDatabase> TFuzzDatabase::Open(const std::string& fileName, bool readOnly,
                                                  bool create, uint8_t algorithm) {
    // The component is made with no owner, so the returned unique_ptr alone decides when it is
    // freed.
    auto database = std::make_unique<TQLMDatabase>(nullptr);
    database->SetDatabaseName("FUZZ");
    database->SetDatabaseFileName(fileName);
    database->SetExclusive(true);
    database->SetReadOnly(readOnly);
    // One retry with no delay makes a lock conflict fail at once instead of making a fuzz run
    // wait.
    database->LockParams().SetRetryCount(1);
    database->LockParams().SetDelay(0);
    database->Options().SetPageSize(512);
    database->Options().SetExtentPageCount(4);
    database->CryptoParams().SetCryptoAlgorithm(TQLMCryptoAlgorithm(algorithm));
    database->CryptoParams().SetPassword("fuzz");
    // A new file must be created before Open; an existing file is opened as it is.
    if (create)
        database->CreateDatabase();
    database->Open();
    return database;
}

std::string TFuzzDatabase::MakeSample(const std::string& name, uint8_t algorithm) {
    const std::string file = File(name);
    // The returned component must stay alive through the loop below, because each Run looks up the
    // database by the name "FUZZ".
    auto database = Open(file, false, true, algorithm);
    for (const char* sql :
         {"CREATE TABLE T (ID INTEGER, NAME CHAR(12), SIZE FLOAT, DAY DATE, NOTE MEMO, "
          "PRIMARY KEY (ID))",
          "CREATE INDEX BYNAME ON T (NAME)",
          "INSERT INTO T VALUES (1, 'swath', 1.5, '2024-05-17', 'first line')",
          "INSERT INTO T VALUES (2, 'bag', -2.25, NULL, NULL)",
          "INSERT INTO T VALUES (3, NULL, 0, '1999-12-31', 'x')",
          "UPDATE T SET NOTE = NAME || NAME || NAME || NAME || NAME || NAME WHERE ID = 1"})
        Run("FUZZ", sql);
    // Closed before the name is returned, so a caller that reads the file's bytes sees everything
    // the statements wrote.
    database->Close();
    return file;
}

void TFuzzDatabase::Run(const std::string& database, const std::string& sql) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName(database);
    query.SetSQLText(sql);
    // The first word runs up to a space, tab, line break or '(' and is compared in upper case. For
    // example, "select(1)" gives "SELECT" and is opened as a query, while " SELECT 1" gives an
    // empty word and goes to ExecSQL. If there is no delimiter, npos makes substr take the whole
    // text.
    if (UpperCase(sql.substr(0, sql.find_first_of(" \t\r\n("))) != "SELECT") {
        query.ExecSQL();
        return;
    }
    query.Open();
    // AsString on every field of every row forces each stored value, memos included, to be read
    // and converted.
    for (query.First(); !query.Eof(); query.Next())
        for (int i = 0; i < query.FieldCount(); ++i)
            query.Fields(i).AsString();
    query.Close();
}
