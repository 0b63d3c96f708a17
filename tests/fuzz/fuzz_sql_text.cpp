// Runs SQL text from the fuzzer on a small table of the MEMORY database: any
// statement either runs or raises the engine's error; never a crash, a hang or
// a stack that runs out. The table is made again before each run.
#include "platform/rtl/Exception.h"
#include "tests/fuzz/TFuzzDatabase.h"
#include "tests/fuzz/TFuzzTarget.h"

#include <string>
#include <vector>

namespace {

void MakeTable() {
    try {
        TFuzzDatabase::Run("MEMORY", "DROP TABLE F");
    } catch (const Exception&) {
    }
    for (const char* sql : {"CREATE TABLE F (ID INTEGER, NAME CHAR(10), X FLOAT, D DATE, "
                            "PRIMARY KEY (ID))",
                            "INSERT INTO F VALUES (1, 'swath', 1.5, '2024-05-17')",
                            "INSERT INTO F VALUES (2, 'bag', NULL, NULL)"})
        TFuzzDatabase::Run("MEMORY", sql);
}

int Run(const uint8_t* data, size_t size) {
    TFuzzDatabase::Instance();
    MakeTable();
    try {
        TFuzzDatabase::Run("MEMORY", std::string(reinterpret_cast<const char*>(data), size));
    } catch (const Exception&) {
    }
    return 0;
}

std::vector<std::string> Seeds() {
    return {
        "SELECT * FROM F WHERE ID > 1 AND (NAME LIKE 'sw%' OR X IS NULL) ORDER BY NAME DESC",
        "SELECT NAME, COUNT(*), SUM(X), MAX(D) FROM F GROUP BY NAME HAVING COUNT(*) > 0",
        "SELECT a.ID, b.NAME FROM F a, F b WHERE a.ID = b.ID + 1",
        "SELECT UPPER(NAME) || '-' || SUBSTRING(NAME FROM 2 FOR 3), CAST(ID AS CHAR(5)) FROM F",
        "SELECT * FROM F WHERE ID IN (SELECT ID FROM F WHERE X BETWEEN 0 AND 2)",
        "SELECT ID FROM F UNION SELECT ID + 10 FROM F",
        "INSERT INTO F VALUES (3, 'line', 2.5, '2001-01-01')",
        "UPDATE F SET X = X * 2 WHERE NAME = 'swath'",
        "DELETE FROM F WHERE ID = 2",
        "CREATE TABLE G (A INTEGER, B VARCHAR(20))",
        "ALTER TABLE F ADD COLUMN Y INTEGER",
        "SELECT * FROM F WHERE ((((ID = 1))))",
    };
}

} // namespace

SKYROW_FUZZ_TARGET("sql_text", Run, Seeds)
