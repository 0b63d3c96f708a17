// A speed shortcut never changes an answer: a corpus of SQL runs with every
// shortcut on, then again with one switch off (or all of them), and the
// answers are compared statement by statement: the rows, in their order
// where ORDER BY gives one, the rows affected, the error codes. The corpus
// is the sqllogictest scripts as SqlLogicTest samples them and our own
// joins, groupings and orderings (tests/data/dbengine/sql/shortcut-corpus.test),
// where a record with a result also has its answer checked. Each script runs
// on a fresh disk database, where most shortcuts live. Beside the corpus run
// scenarios of work it cannot ask for (TShortcutScenarioTest), compared
// alike.
//
// A run with a switch off must also show that it came to the switch: one
// that never asks it compares nothing of the shortcut's plain way, and
// fails. The corpus and the scenarios grow until every switch is asked.
//
// Under ctest one setup test (TAllShortcutsOn) runs the corpus with all
// shortcuts on and writes its answers to the file SKYROW_SHORTCUT_ANSWERS
// names; the check of the corpus's results and each switch are tests of
// their own that read them, so that ctest runs the switches side by side.
// Without that variable each test runs the corpus with all on itself.

#include "dbengine/base/QLMShortcuts.h"
#include "tests/dbengine/sql/SqlLogicScript.h"
#include "tests/dbengine/sql/shortcuts/TShortcutScenarioTest.h"
#include "tests/dbengine/sql/shortcuts/TUnflushedDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using QLMShortcuts::TShortcut;
using sqllogic::TRecord;

struct TScript {
    std::string Path;
    int QueryStride;   // every statement, every n-th query
    bool OtherDialect; // records of constructs we lack are skipped, results not checked
};

std::vector<TScript> Corpus() {
    const std::string logic = std::string(SKYROW_TESTDATA_DIR) + "/sqllogictest/";
    // The sqllogictest scripts sampled as SqlLogicTest samples them.
    return {{std::string(SKYROW_SOURCE_DIR) + "/tests/data/dbengine/sql/shortcut-corpus.test", 1,
             false},
            {logic + "select1.test", 1, true},
            {logic + "select4.test", 8, true}};
}

// The records the corpus runs, script by script; none of a script not there.
std::vector<std::vector<TRecord>> CorpusRecords() {
    std::vector<std::vector<TRecord>> corpus;
    for (const TScript& script : Corpus()) {
        std::vector<TRecord>& taken = corpus.emplace_back();
        if (!std::ifstream(script.Path)) {
            std::printf("not found, not run: %s\n", script.Path.c_str());
            continue;
        }
        int queries = 0;
        for (TRecord& record : sqllogic::ReadScript(script.Path)) {
            if (record.Kind == TRecord::rkQuery && queries++ % script.QueryStride != 0)
                continue;
            if (script.OtherDialect) {
                if (sqllogic::SkipReason(record.Sql) != nullptr)
                    continue;
                record.Expected.clear();
            }
            taken.push_back(std::move(record));
        }
    }
    return corpus;
}

// One answer a record, script by script, then the answers of each scenario.
using TAnswers = std::vector<std::vector<std::string>>;

// The rows in their order under ORDER BY, else sorted, joined by "; ".
std::string Normalized(std::vector<std::string> rows, const std::string& sql) {
    static const std::regex ordered(R"(\bORDER\s+BY\b)", std::regex::icase);
    if (!std::regex_search(sql, ordered))
        std::sort(rows.begin(), rows.end());
    return sqlrun::Joined(rows);
}

// The answers file: per script its record count, then each answer as its
// byte count and its bytes.
void WriteAnswers(const std::string& path, const TAnswers& answers) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::vector<std::string>& script : answers) {
        out << script.size() << '\n';
        for (const std::string& answer : script)
            out << answer.size() << ' ' << answer << '\n';
    }
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::optional<TAnswers> ReadAnswers(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    TAnswers answers;
    size_t count = 0;
    while (in >> count) {
        std::vector<std::string>& script = answers.emplace_back(count);
        for (std::string& answer : script) {
            size_t size = 0;
            if (!(in >> size) || in.get() != ' ')
                return std::nullopt;
            answer.resize(size);
            in.read(answer.data(), static_cast<std::streamsize>(size));
        }
    }
    return in.eof() ? std::optional(std::move(answers)) : std::nullopt;
}

const char* AnswersFile() {
    return std::getenv("SKYROW_SHORTCUT_ANSWERS");
}

// A statement of our corpus runs; a query with a result gives it.
void CheckResult(const TRecord& record, const std::string& answer) {
    const std::string where = "corpus line " + std::to_string(record.Line) + ": " + record.Sql;
    if (record.Kind == TRecord::rkStatement) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(answer[0])))
            << where << "\n  fails: " << answer;
        return;
    }
    if (record.Expected.empty())
        return;
    const bool right = answer == Normalized(record.Expected, record.Sql);
    EXPECT_TRUE(right) << where << "\n  gives " << answer;
}

class TCorpusTest : public TShortcutScenarioTest {
protected:
    TAnswers AnswersOf(const std::vector<std::vector<TRecord>>& corpus) {
        TAnswers answers;
        for (const std::vector<TRecord>& records : corpus)
            answers.push_back(ScriptAnswers(records));
        for (const TScenario& scenario : Scenarios())
            answers.push_back(Answers(scenario));
        return answers;
    }

    // Each record's answer, the script run on a fresh disk database.
    std::vector<std::string> ScriptAnswers(const std::vector<TRecord>& records) {
        std::vector<std::string> answers;
        if (records.empty())
            return answers;
        const TUnflushedDatabase database(unflushed_, "VERIFIED", NewFile());
        answers.reserve(records.size());
        for (const TRecord& record : records)
            answers.push_back(record.Kind == TRecord::rkStatement
                                  ? Exec(record.Sql, "VERIFIED")
                                  : Normalized(RowList(record.Sql, "VERIFIED"), record.Sql));
        return answers;
    }

    // The answers with all shortcuts on: the setup test's, when ctest ran it.
    TAnswers Reference(const std::vector<std::vector<TRecord>>& corpus) {
        if (const char* file = AnswersFile()) {
            const size_t pieces = corpus.size() + Scenarios().size();
            std::optional<TAnswers> written = ReadAnswers(file);
            EXPECT_TRUE(written && written->size() == pieces)
                << file << " does not hold the answers of this corpus: run TAllShortcutsOn first";
            for (size_t s = 0; written && s < corpus.size() && s < written->size(); ++s)
                EXPECT_EQ((*written)[s].size(), corpus[s].size()) << file << ", script " << s;
            if (!written || written->size() != pieces)
                return TAnswers(pieces);
            return *written;
        }
        const QLMShortcuts::TScope on(true);
        return AnswersOf(corpus);
    }
};

class TAllShortcutsOn : public TCorpusTest {};

// The setup of the tests below.
TEST_F(TAllShortcutsOn, WriteTheirAnswers) {
    const char* file = AnswersFile();
    if (file == nullptr)
        GTEST_SKIP() << "SKYROW_SHORTCUT_ANSWERS names no file to write";
    const QLMShortcuts::TScope on(true);
    WriteAnswers(file, AnswersOf(CorpusRecords()));
}

class TCorpusResults : public TCorpusTest {};

// Our corpus's statements run, and its queries with a result give it.
TEST_F(TCorpusResults, AreGivenWithAllShortcutsOn) {
    const std::vector<std::vector<TRecord>> corpus = CorpusRecords();
    const TAnswers answers = Reference(corpus);
    for (size_t s = 0; s < corpus.size() && s < answers.size(); ++s)
        for (size_t i = 0;
             i < corpus[s].size() && i < answers[s].size() && !Corpus()[s].OtherDialect; ++i)
            CheckResult(corpus[s][i], answers[s][i]);
}

// A TOP of an ORDER BY: the statement without its TOP, and TOP's window.
struct TTopOfOrder {
    std::string Sql;
    size_t Count = 0;
    size_t First = 1;
};

std::optional<TTopOfOrder> TopOfOrder(const std::string& sql) {
    static const std::regex top(R"(^(\s*SELECT\s+(?:DISTINCT\s+)?)TOP\s+(\d+)(?:\s*,\s*(\d+))?\s+)",
                                std::regex::icase);
    static const std::regex ordered(R"(\bORDER\s+BY\b)", std::regex::icase);
    std::smatch found;
    if (!std::regex_search(sql, found, top) || !std::regex_search(sql, ordered))
        return std::nullopt;
    return TTopOfOrder{found[1].str() + sql.substr(static_cast<size_t>(found.length(0))),
                       std::stoul(found[2].str()),
                       found[3].matched ? std::stoul(found[3].str()) : size_t{1}};
}

class TTopOfOrderBy : public TCorpusTest {};

// TOP n, m of an ORDER BY gives rows m to m + n - 1 of the same ORDER BY,
// equal keys at the window's edges included, in every such statement of
// our corpus, with every shortcut on and with all off.
TEST_F(TTopOfOrderBy, GivesItsWindowOfTheOrderBy) {
    const std::vector<std::vector<TRecord>> corpus = CorpusRecords();
    const std::vector<TRecord>& records = corpus.front();
    for (const bool on : {true, false}) {
        const QLMShortcuts::TScope scope(on);
        const TUnflushedDatabase database(unflushed_, "VERIFIED", NewFile());
        int checked = 0;
        for (const TRecord& record : records) {
            if (record.Kind == TRecord::rkStatement) {
                Exec(record.Sql, "VERIFIED");
                continue;
            }
            const std::optional<TTopOfOrder> top = TopOfOrder(record.Sql);
            if (!top)
                continue;
            const std::vector<std::string> all = RowList(top->Sql, "VERIFIED");
            const size_t from = std::min(all.size(), top->First - 1);
            const size_t to = std::min(all.size(), from + top->Count);
            EXPECT_EQ(RowList(record.Sql, "VERIFIED"),
                      std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                               all.begin() + static_cast<std::ptrdiff_t>(to)))
                << "corpus line " << record.Line << (on ? "" : ", shortcuts off") << ": "
                << record.Sql;
            ++checked;
        }
        EXPECT_GT(checked, 10) << "the corpus asks for TOP of ORDER BY";
    }
}

// The switch a test turns off: a shortcut's number, or -1 for all.
constexpr int kAllOff = -1;

std::string SwitchName(int shortcut) {
    return shortcut == kAllOff ? "AllOff"
                               : std::string(QLMShortcuts::Name(static_cast<TShortcut>(shortcut)));
}

class TShortcutVerification : public TCorpusTest, public ::testing::WithParamInterface<int> {
protected:
    TAnswers SwitchedAnswers(const std::vector<std::vector<TRecord>>& corpus) {
        const QLMShortcuts::TScope scope(GetParam() != kAllOff);
        if (GetParam() != kAllOff)
            QLMShortcuts::Set(static_cast<TShortcut>(GetParam()), false);
        return AnswersOf(corpus);
    }

    // How often the switch turned off was asked so far; 0 for all off.
    uint64_t AskedOff() const {
        return GetParam() == kAllOff ? 0
                                     : QLMShortcuts::AskedOff(static_cast<TShortcut>(GetParam()));
    }
};

TEST_P(TShortcutVerification, GivesTheAnswersOfAllShortcutsOn) {
    const std::string switched = SwitchName(GetParam());
    const std::vector<std::vector<TRecord>> corpus = CorpusRecords();
    const TAnswers reference = Reference(corpus);
    const uint64_t askedBefore = AskedOff();
    const TAnswers answers = SwitchedAnswers(corpus);
    const uint64_t asked = AskedOff() - askedBefore;
    const auto differs = [&](const std::string& where, const std::string& on,
                             const std::string& off) {
        ADD_FAILURE() << where << " with " << switched << " off\n  all on: " << on.substr(0, 600)
                      << "\n  " << switched << " off: " << off.substr(0, 600);
    };
    int compared = 0;
    for (size_t s = 0; s < corpus.size() && s < reference.size(); ++s)
        for (size_t i = 0; i < corpus[s].size() && i < reference[s].size(); ++i) {
            const TRecord& record = corpus[s][i];
            ++compared;
            if (answers[s][i] != reference[s][i])
                differs(Corpus()[s].Path + ":" + std::to_string(record.Line) + "\n  " + record.Sql,
                        reference[s][i], answers[s][i]);
        }
    for (size_t k = 0; k < Scenarios().size() && corpus.size() + k < reference.size(); ++k) {
        const std::vector<std::string>& on = reference[corpus.size() + k];
        const std::vector<std::string>& off = answers[corpus.size() + k];
        const std::string where = std::string("scenario ") + Scenarios()[k].Name;
        if (off.size() != on.size())
            differs(where, std::to_string(on.size()) + " answers",
                    std::to_string(off.size()) + " answers");
        for (size_t i = 0; i < on.size() && i < off.size(); ++i, ++compared)
            if (off[i] != on[i])
                differs(where + ", answer " + std::to_string(i + 1), on[i], off[i]);
    }
    std::printf("%d answers compared with %s off, which was asked %llu times\n", compared,
                switched.c_str(), static_cast<unsigned long long>(asked));
    if (GetParam() != kAllOff) {
        EXPECT_GT(asked, 0u) << switched
                             << " was never asked with it off: the run compared nothing of its "
                                "plain way (the corpus or the scenarios must come to it)";
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, TShortcutVerification,
                         ::testing::Range(kAllOff, static_cast<int>(TShortcut::Count)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return SwitchName(info.param);
                         });

} // namespace
