// One table of a disk database of our engine, driven through the local
// cursor as the dataset layer drives it: integer columns are written and read
// straight in the record buffer, so the figures are the engine's own.
#pragma once

#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMLocalSession.h"
#include "dbengine/base/TQLMMemoryBlock.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// A column: a name and its type; text columns have a size.
struct EngineColumn {
    std::string name;
    int type;
    int32_t size = 0;
};

// An index: a name, its columns, primary (unique) or not.
struct EngineIndex {
    std::string name;
    std::vector<std::string> columns;
    bool primary = false;
};

// A session on a new database file "bench.adb" in the folder, opened
// exclusively or shared with other processes.
class EngineBenchDatabase {
public:
    EngineBenchDatabase(const std::filesystem::path& folder, bool exclusive);
    ~EngineBenchDatabase();

    void CreateTable(const std::string& name, const std::vector<EngineColumn>& columns,
                     const std::vector<EngineIndex>& indexes);
    void StartTransaction() { session_.StartTransaction(); }
    void Commit() { session_.Commit(true); }
    TQLMLocalSession& Session() noexcept { return session_; }

private:
    TQLMLocalSession session_;
};

// An open cursor on a table of the database with a record buffer and a key
// buffer of its own.
class EngineBenchTable {
public:
    EngineBenchTable(EngineBenchDatabase& database, const std::string& name);
    ~EngineBenchTable();

    // Inserts a row of integers (and one text) in column order; text columns
    // take `text`.
    void Insert(const std::vector<int32_t>& integers, const std::string& text = "");
    // Changes the integer column of the current row.
    void UpdateInteger(int32_t fieldNo, int32_t value);
    void Delete();

    void UseIndex(const std::string& name);
    // Moves to the row whose first index column equals the key.
    bool Seek(int32_t key);
    // Limits the cursor to the rows whose first index column lies in [low, high].
    void Range(int32_t low, int32_t high);
    void NoRange();
    void Filter(const std::string& condition);

    void First() { cursor_->SetToBegin(); }
    bool Next();
    int32_t Integer(int32_t fieldNo) const;

private:
    void Check(const char* what) const;
    void WriteKey(TQLMMemoryBlock& key, int32_t value);
    void TakeRecordID();

    std::unique_ptr<TQLMLocalCursor> cursor_;
    TQLMMemoryBlock record_;
    TQLMMemoryBlock old_;
    TQLMMemoryBlock seek_;
    TQLMMemoryBlock low_;
    TQLMMemoryBlock high_;
    int32_t keyField_ = -1;
};

} // namespace bench
