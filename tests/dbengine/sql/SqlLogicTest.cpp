// Runs the sqllogictest scripts of the shared test data through the query
// component and prints how many records pass. Our dialect differs from the
// one the scripts were written for, so records using constructs it lacks are
// skipped, each for a stated reason; the counts are information, not
// targets. What must hold is that the scripts' tables are made and filled.

#include "tests/dbengine/sql/SqlLogicScript.h"
#include "tests/dbengine/sql/SqlRunTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nettle/md5.h>
#include <regex>
#include <sstream>

namespace {

using sqllogic::ReadScript;
using sqllogic::SkipReason;
using sqllogic::TRecord;

// Appends a newline to each value, hashes the values in order, and returns the 16-byte MD5 digest
// as 32 lowercase hex digits. This is the form of the scripts' "N values hashing to H" lines. For
// the values {"1","2"}, the hashed text is "1\n2\n".
std::string Md5Hex(const std::vector<std::string>& values) {
    md5_ctx context;
    md5_init(&context);
    for (const std::string& value : values) {
        const std::string line = value + "\n";
        md5_update(&context, line.size(), reinterpret_cast<const uint8_t*>(line.data()));
    }
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, MD5_DIGEST_SIZE, digest);
    std::string hex;
    char byte[3];
    for (uint8_t b : digest) {
        // The buffer holds two digits and the terminator, and %02x keeps a leading zero, so every
        // byte adds exactly two characters.
        std::snprintf(byte, sizeof byte, "%02x", b);
        hex += byte;
    }
    return hex;
}

class TSqlLogicTest : public sqlrun::TSqlRunTest {
protected:
    // Tallies for one script: a count of skipped records for each reason, up to five failures with
    // their line numbers, and failure counts grouped by message.
    struct TCounts {
        int passed = 0;
        int failed = 0;
        std::map<std::string, int> skipped;
        std::vector<std::string> firstFailures;
        std::map<std::string, int> problems; // failures by message
    };

    // The result's values in the script's form, row after row.
    static std::vector<std::string> Values(TDataSet& rows, const std::string& types) {
        std::vector<std::string> values;
        for (rows.First(); !rows.Eof(); rows.Next())
            for (int i = 0; i < rows.FieldCount(); ++i) {
                const TField& field = rows.Fields(i);
                // A column past the end of the record's type string is formatted as text.
                const char type = i < static_cast<int>(types.size()) ? types[i] : 'T';
                std::string text;
                if (field.IsNull()) {
                    text = "NULL";
                } else if (type == 'I') {
                    // Integers are read through AsFloat and cut toward zero, so a stored 7.9
                    // prints as 7.
                    text = std::to_string(static_cast<long long>(field.AsFloat()));
                } else if (type == 'R') {
                    char buffer[64];
                    // Reals get three decimals, so 1.5 prints as 1.500.
                    std::snprintf(buffer, sizeof buffer, "%.3f", field.AsFloat());
                    text = buffer;
                } else {
                    text = field.AsString();
                    // An empty string becomes "(empty)". An expected value can never be an empty
                    // line, because ReadScript ends a record at the first blank line.
                    if (text.empty())
                        text = "(empty)";
                }
                values.push_back(text);
            }
        return values;
    }

    static void SortValues(std::vector<std::string>& values, const std::string& sort,
                           size_t width) {
        // valuesort ignores row boundaries. rowsort cuts the values into rows of `width` and sorts
        // the rows as string tuples. With width 2, the values 9,x,10,y become (10,y),(9,x),
        // because "10" < "9" as text.
        if (sort == "valuesort") {
            std::sort(values.begin(), values.end());
        } else if (sort == "rowsort" && width > 0) {
            std::vector<std::vector<std::string>> rows;
            for (size_t i = 0; i + width <= values.size(); i += width)
                rows.emplace_back(values.begin() + static_cast<long>(i),
                                  values.begin() + static_cast<long>(i + width));
            std::sort(rows.begin(), rows.end());
            values.clear();
            for (auto& row : rows)
                values.insert(values.end(), row.begin(), row.end());
        }
    }

    static bool Matches(std::vector<std::string> actual, const TRecord& record) {
        // The column count comes from the length of the type string. nosort, or any other word,
        // leaves the result in the order the query returned it.
        SortValues(actual, record.Sort, record.Types.size());
        static const std::regex hashed(R"((\d+) values hashing to ([0-9a-f]+))");
        std::smatch match;
        // A single expected line such as "8 values hashing to <hex>" means the script stored only
        // a count and an MD5 digest. Both must equal those of the sorted actual values.
        if (record.Expected.size() == 1 && std::regex_match(record.Expected[0], match, hashed))
            return std::to_string(actual.size()) == match[1].str() &&
                   Md5Hex(actual) == match[2].str();
        return actual == record.Expected;
    }

    // Runs a query; false with the error or the first values when it fails.
    bool RunQuery(const TRecord& record, std::string& problem) {
        TQLMQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        query.SetSQLText(record.Sql);
        try {
            query.Prepare();
            auto& processor = dynamic_cast<TQLMLocalSQLProcessor&>(*query.Processor());
            processor.Execute();
            // The result is taken from the processor's current command. A statement that leaves no
            // command, or a command with no result dataset, fails with "no result".
            TQLMSQLCommand* command = processor.CurrentCommand();
            TQLMDataSet* result = command ? command->GetResultDataset() : nullptr;
            if (result == nullptr) {
                problem = "no result";
                return false;
            }
            if (Matches(Values(*result, record.Types), record))
                return true;
            problem = "different result";
        } catch (const Exception& e) {
            problem = e.Message();
        }
        return false;
    }

    // Runs every statement and every `queryStride`-th query (a long script is
    // sampled so that the test run stays short).
    void RunScript(const std::string& name, int queryStride) {
        const std::string path = std::string(SKYROW_TESTDATA_DIR) + "/sqllogictest/" + name;
        // Missing test data skips the test instead of failing it.
        if (!std::ifstream(path))
            GTEST_SKIP() << "sqllogictest data not found at " << path;
        const std::vector<TRecord> records = ReadScript(path);
        ASSERT_FALSE(records.empty()) << path;
        TCounts counts;
        // With SQLLOGICTEST_OUTCOMES set, each record's outcome is appended to
        // that file, so that two builds can be compared record by record.
        std::ofstream outcomes;
        if (const char* file = std::getenv("SQLLOGICTEST_OUTCOMES"))
            outcomes.open(file, std::ios::app);
        int queries = 0;
        for (const TRecord& record : records) {
            // `queries` counts every query record seen, so with stride 8 the 1st, 9th, 17th and
            // later queries run. Statements never enter the count, so every statement runs.
            if (record.Kind == TRecord::rkQuery && queries++ % queryStride != 0)
                continue;
            // Sampling comes before the skip check, so a sampled query that uses an unsupported
            // construct is counted as skipped. No later query is run in its place.
            if (const char* reason = SkipReason(record.Sql)) {
                ++counts.skipped[reason];
                continue;
            }
            std::string problem;
            bool passed;
            if (record.Kind == TRecord::rkStatement) {
                const std::string outcome = Exec(record.Sql);
                // On success Exec returns the affected row count, which starts with a digit. A "#"
                // code or a message means an error. The record passes when the presence of an
                // error matches ExpectError.
                passed = record.ExpectError ==
                         (outcome.empty() || !std::isdigit(static_cast<unsigned char>(outcome[0])));
                problem = outcome;
                // The scripts' tables must be made and filled, or nothing after says anything.
                const bool setup =
                    record.Sql.rfind("CREATE TABLE", 0) == 0 || record.Sql.rfind("INSERT", 0) == 0;
                if (setup) {
                    EXPECT_TRUE(passed)
                        << name << ":" << record.Line << ": " << record.Sql << " -> " << outcome;
                }
            } else {
                passed = RunQuery(record, problem);
            }
            if (outcomes.is_open())
                outcomes << name << ":" << record.Line << (passed ? " pass\n" : " fail\n");
            if (passed) {
                ++counts.passed;
            } else {
                ++counts.failed;
                // Messages are grouped by their first 70 characters, so two messages that differ
                // only after that share one count.
                ++counts.problems[problem.substr(0, 70)];
                if (counts.firstFailures.size() < 5)
                    counts.firstFailures.push_back(std::to_string(record.Line) + ": " + problem);
            }
        }
        std::printf("%s (every %d. query): %d passed, %d failed", name.c_str(), queryStride,
                    counts.passed, counts.failed);
        for (const auto& [reason, count] : counts.skipped)
            std::printf(", %d skipped (%s)", count, reason.c_str());
        std::printf("\n");
        for (const auto& [problem, count] : counts.problems)
            std::printf("  %d failed with: %s\n", count, problem.c_str());
        for (const std::string& failure : counts.firstFailures)
            std::printf("  failed at line %s\n", failure.c_str());
    }
};

TEST_F(TSqlLogicTest, Select1) {
    RunScript("select1.test", 1);
}

TEST_F(TSqlLogicTest, Select4) {
    // Only every eighth query of this script runs, while all its statements run.
    RunScript("select4.test", 8);
}

} // namespace
