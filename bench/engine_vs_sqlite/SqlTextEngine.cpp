/*
 * Drives our engine through SQL text for the benchmarks: the constructor starts the shared engine
 * once, then creates and opens the database file. Every query, prepared statement and table after
 * that reaches the database by the name SQLBENCH, not through a pointer. Execute runs a statement
 * and drops it, and Prepare hands out a statement for repeated runs. Load appends rows through a
 * table in its own transaction, and Result keeps one query open so that Count, Read and Close run
 * in that order.
 */
#include "SqlTextEngine.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"

namespace bench {

namespace {

// The engine and its built-in databases, which temporary result tables
// use, live as long as the program.
void StartEngine() {
    // The static initializer runs this lambda once per process, however many SqlTextEngine objects
    // are built; MEMORY and TEMP are made with new and never deleted, so they stay open for the
    // program's life.
    static const bool started = [] {
        TQLMEngine::Instance();
        RegisterSQLEngine();
        RegisterLocalTableCursors();
        for (const char* name : {"MEMORY", "TEMP"}) {
            auto* database = new TQLMDatabase(nullptr);
            database->SetDatabaseName(name);
            database->Open();
        }
        return true;
    }();
    (void)started;
}

} // namespace

SqlTextEngine::SqlTextEngine(const std::filesystem::path& folder, const std::string& password) {
    StartEngine();
    database_ = std::make_unique<TQLMDatabase>(nullptr);
    database_->SetDatabaseName("SQLBENCH");
    database_->SetDatabaseFileName((folder / "sql.adb").string());
    if (!password.empty()) {
        // The crypto parameters are set before CreateDatabase and Open, which both follow.
        database_->CryptoParams().SetCryptoAlgorithm(craRijndael_128);
        database_->CryptoParams().SetPassword(password);
    }
    database_->CreateDatabase();
    database_->Open();
}

SqlTextEngine::~SqlTextEngine() {
    database_->Close();
}

int64_t SqlTextEngine::Execute(const std::string& sql) {
    TQLMQuery query(nullptr);
    query.SetDatabaseName("SQLBENCH");
    query.SetSQLText(sql);
    query.ExecSQL();
    return query.RowsAffected();
}

std::unique_ptr<TQLMQuery> SqlTextEngine::Prepare(const std::string& sql) {
    auto query = std::make_unique<TQLMQuery>(nullptr);
    query->SetDatabaseName("SQLBENCH");
    query->SetSQLText(sql);
    query->Prepare();
    return query;
}

void SqlTextEngine::StartTransaction() {
    database_->StartTransaction();
}

void SqlTextEngine::Commit() {
    database_->Commit(true);
}

int64_t SqlTextEngine::Rows(const std::string& sql) {
    Result result(*this, sql);
    const int64_t rows = result.Count();
    result.Close();
    return rows;
}

void SqlTextEngine::Load(const std::string& name, const std::vector<std::vector<TVariant>>& rows) {
    TQLMTable table(nullptr);
    table.SetDatabaseName("SQLBENCH");
    table.SetTableName(name);
    database_->StartTransaction();
    table.Open();
    for (const auto& row : rows)
        table.AppendRecord(row);
    table.Close();
    database_->Commit(true);
}

// The database reference goes unused: Count's query finds its database by the name SQLBENCH.
SqlTextEngine::Result::Result(SqlTextEngine&, std::string sql) : sql_(std::move(sql)) {}

SqlTextEngine::Result::~Result() {
    // Errors from closing are swallowed so that no exception leaves the destructor.
    try {
        Close();
    } catch (...) {
    }
}

int64_t SqlTextEngine::Result::Count() {
    query_ = std::make_unique<TQLMQuery>(nullptr);
    query_->SetDatabaseName("SQLBENCH");
    query_->SetSQLText(sql_);
    query_->Open();
    int64_t rows = 0;
    for (query_->First(); !query_->Eof(); query_->Next())
        ++rows;
    return rows;
}

// Count must run first, since query_ is only created there; First rewinds, so Read sees the same
// rows Count stepped through.
void SqlTextEngine::Result::Read(const RowVisitor& visit) {
    RowTexts row(static_cast<size_t>(query_->FieldCount()));
    for (query_->First(); !query_->Eof(); query_->Next()) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = query_->Fields(static_cast<int>(i)).AsString();
        visit(row);
    }
}

void SqlTextEngine::Result::Close() {
    if (query_)
        query_->Close();
    query_.reset();
}

} // namespace bench
