// The query component over stand-in statements: "SELECT <rows>" shows a test
// table of that many rows, "INSERT <n>" affects n rows and records the
// parameter values it was given. The real statements are tested end to end
// in the SQL layer's tests.

#include "dbengine/access/TQLMQuery.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/TQLMLexer.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "dbengine/sql/TQLMSQLCommand.h"
#include "tests/dbengine/access/DataSetTestSupport.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

#include <gtest/gtest.h>
#include <map>

namespace accesstest {
namespace {

// Counts Execute calls of the fake select so tests can tell a fresh run from a kept result; reset
// in the fixture constructor.
int selectsRun = 0;
// Holds, in order, copies of the parameter values each fake insert met while parsing; cleared for
// each test.
std::vector<std::unique_ptr<TQLMVariant>> seenValues;

// Fake SELECT: takes the number after the keyword and on Execute builds a PeopleTable of that many
// rows, with an open cursor on it as the result.
class TFakeSelect : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;
    void Parse() override {
        // The keyword is already the current token, so one NextToken reaches the row count; stoi
        // throws on text that is not a number.
        NextToken();
        rows_ = std::stoi(Token.Text);
    }
    void Execute(TQLMQuery*, bool, bool& readOnly, bool requestLive) override {
        ++selectsRun;
        table_ = PeopleTable();
        {
            // The writer is scoped so it is gone before the result cursor opens the same table.
            TQLMTestDataSet writer(nullptr, table_);
            writer.SetDatabaseName("AccessTest");
            writer.Open();
            for (int i = 1; i <= rows_; ++i)
                writer.AppendRecord({i, "n"});
        }
        cursor_ = std::make_unique<TTestCursor>(table_);
        cursor_->OpenTable(nullptr, nullptr, nullptr);
        // The result is read-only unless a live result was asked for, which ResultReadOnly and
        // CanModify then show.
        readOnly = !requestLive;
    }
    TQLMCursor* GetResultCursor() override { return cursor_.get(); }

private:
    int rows_ = 0;
    std::shared_ptr<TTestTable> table_;
    std::unique_ptr<TTestCursor> cursor_;
};

// Fake INSERT: each parameter token's value is copied into seenValues, and any other token sets
// the count that Execute gives as RowsAffected.
class TFakeInsert : public TQLMSQLCommand {
public:
    using TQLMSQLCommand::TQLMSQLCommand;
    void Parse() override {
        while (NextToken()) {
            if (Token.TokenType == tktParameter) {
                seenValues.push_back(std::make_unique<TQLMVariant>());
                // The value is assigned into a new variant that seenValues owns, so it stays after
                // the command is gone.
                seenValues.back()->Assign(*Token.Value, true);
            } else {
                rows_ = std::stoi(Token.Text);
            }
        }
    }
    void Execute(TQLMQuery*, bool, bool&, bool) override { RowsAffected = rows_; }

private:
    int rows_ = 0;
};

class TQLMQueryTest : public TDataSetTest {
protected:
    // Swaps the engine's INSERT and SELECT creators for the fakes after saving the old ones, and
    // resets the shared counters; the destructor puts the saved creators back.
    TQLMQueryTest() {
        RegisterSQLEngine();
        for (const char* key : {"INSERT", "SELECT"})
            saved_[key] = FindSQLCommand(key);
        RegisterSQLCommand("INSERT", &CreateSQLCommand<TFakeInsert>);
        RegisterSQLCommand("SELECT", &CreateSQLCommand<TFakeSelect>);
        selectsRun = 0;
        seenValues.clear();
        query.SetDatabaseName("AccessTest");
    }
    ~TQLMQueryTest() override {
        // The query is closed before the saved creators are registered again.
        query.Close();
        for (const auto& [key, creator] : saved_)
            RegisterSQLCommand(key, creator);
    }

    TQLMQuery query{nullptr};

private:
    std::map<std::string, TQLMSQLCommandCreator> saved_;
};

TEST_F(TQLMQueryTest, RowsAffectedOutliveTheProcessor) {
    // -1 before any statement has run.
    EXPECT_EQ(query.RowsAffected(), -1);
    query.SetSQLText("INSERT 2;\nINSERT 3");
    // The two statements add up: 2 + 3 gives 5.
    query.ExecSQL();
    EXPECT_FALSE(query.Prepared()) << "releasing the last use flag unprepares";
    EXPECT_EQ(query.RowsAffected(), 5);

    // Prepared by hand, the query stays prepared after ExecSQL, and RowsAffected keeps 5 through
    // UnPrepare.
    query.Prepare();
    query.ExecSQL();
    EXPECT_TRUE(query.Prepared());
    EXPECT_EQ(query.RowsAffected(), 5);
    query.UnPrepare();
    EXPECT_EQ(query.RowsAffected(), 5);
}

TEST_F(TQLMQueryTest, TheTextMustHoldAStatement) {
    // Empty text fails with 20034, and text that is no known statement fails at Prepare with
    // 30142.
    EXPECT_EQ(CodeOf([&] { query.ExecSQL(); }), 20034);
    query.SetSQLText("x");
    EXPECT_EQ(CodeOf([&] { query.Prepare(); }), 30142);
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(query.Database(), nullptr) << "a failed prepare gives the database back";
}

TEST_F(TQLMQueryTest, OpenShowsTheResultAndKeepsItWhilePrepared) {
    // RowsAffected counts only the INSERT, 1, while the SELECT gives the result of 3 rows.
    query.SetSQLText("INSERT 1; SELECT 3");
    query.Prepare();
    query.Open();
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_TRUE(query.ResultReadOnly());
    EXPECT_FALSE(query.CanModify());
    // Preparing a query that is open is refused.
    EXPECT_EQ(CodeOf([&] { query.Prepare(); }), 30141);

    query.Close();
    query.Open();
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(selectsRun, 1) << "reopening a prepared query shows the same result";
    EXPECT_EQ(query.RowsAffected(), 1);

    // New text closes and unprepares the query, so the next Open runs SELECT again.
    query.SetSQLText("SELECT 1");
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(query.Prepared());
    query.Open();
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_EQ(selectsRun, 2);
}

TEST_F(TQLMQueryTest, ALiveRequestGivesAWritableResult) {
    query.SetRequestLive(true);
    query.SetSQLText("SELECT 2");
    query.Open();
    EXPECT_FALSE(query.ResultReadOnly());
    EXPECT_TRUE(query.CanModify());
}

TEST_F(TQLMQueryTest, ParametersFollowTheTextAndKeepTheirValues) {
    // The names in the comment and in the quoted string are not counted, names match without
    // regard to case and the repeated :a counts once, which leaves a and B.
    query.SetSQLText("INSERT 1 :a :B -- :comment\n ':quoted' :a");
    ASSERT_EQ(query.Params().Count(), 2);
    query.ParamByName("a").SetValue(7);
    query.ParamByName("b").SetValue("x");

    // b keeps its value "x", matched by name, while the new c starts unbound.
    query.SetSQLText("INSERT 1 :b :c");
    ASSERT_EQ(query.Params().Count(), 2);
    EXPECT_EQ(query.Params().Items(0).Value().AsString(), "x");
    EXPECT_FALSE(query.Params().Items(1).Bound());

    // With ParamCheck off, new text leaves the parameter list as it was.
    query.SetParamCheck(false);
    query.SetSQLText("INSERT 1");
    EXPECT_EQ(query.Params().Count(), 2) << "without ParamCheck the list stays";
}

TEST_F(TQLMQueryTest, ParameterValuesReachTheStatementInTheEnginesForm) {
    // Each value reaches the fake insert's Parse as a token value, in the order of the text.
    query.SetSQLText("INSERT 1 :blob :num :none :date");
    query.ParamByName("blob").SetDataType(ftBlob);
    query.ParamByName("blob").SetValue("abc");
    query.ParamByName("num").SetValue(42);
    query.ParamByName("none").Clear();
    query.ParamByName("date").SetDataType(ftDate);
    query.ParamByName("date").SetValue(36526.0);
    query.ExecSQL();

    ASSERT_EQ(seenValues.size(), 4u);
    // The blob's engine type is checked against 18 and its size against the 3 bytes of "abc".
    EXPECT_EQ(seenValues[0]->DataType(), 18);
    EXPECT_EQ(seenValues[0]->DataSize(), 3);
    EXPECT_EQ(seenValues[1]->GetAsInteger(), 42);
    EXPECT_TRUE(seenValues[2]->IsNull());
    EXPECT_DOUBLE_EQ(seenValues[3]->GetAsDateTime(), 36526.0);
}

TEST_F(TQLMQueryTest, ABeforeExecuteHandlerCanBlockTheRun) {
    // A handler that sets abort stops both ExecSQL and Open before any statement runs, so
    // selectsRun stays 0.
    database.BeforeExecuteSQL = [](TQLMDataSet*, bool& abort) { abort = true; };
    query.SetSQLText("INSERT 1");
    EXPECT_NE(ErrorOf([&] { query.ExecSQL(); }).find("blocked by database event"),
              std::string::npos);
    query.SetSQLText("SELECT 1");
    EXPECT_NE(ErrorOf([&] { query.Open(); }).find("blocked by database event"), std::string::npos);
    EXPECT_EQ(selectsRun, 0);

    int after = 0;
    database.BeforeExecuteSQL = nullptr;
    // After the handler is cleared, AfterExecuteSQL runs once for the Open, with the query as
    // sender.
    database.AfterExecuteSQL = [&](TQLMDataSet* sender) {
        EXPECT_EQ(sender, &query);
        ++after;
    };
    query.Open();
    EXPECT_EQ(after, 1);
}

TEST_F(TQLMQueryTest, TransactionStatementsDriveTheDatabase) {
    // These statements are not faked and act on the database's transaction state.
    query.SetSQLText("START TRANSACTION");
    query.ExecSQL();
    EXPECT_TRUE(database.InTransaction());
    query.SetSQLText("COMMIT NOFLUSH");
    query.ExecSQL();
    EXPECT_FALSE(database.InTransaction());
    // A start and a rollback in one text leave no transaction open.
    query.SetSQLText("START TRANSACTION; ROLLBACK");
    query.ExecSQL();
    EXPECT_FALSE(database.InTransaction());

    // START alone and START WORK are each refused with their own code.
    query.SetSQLText("START");
    EXPECT_EQ(CodeOf([&] { query.ExecSQL(); }), 10845);
    query.SetSQLText("START WORK");
    EXPECT_EQ(CodeOf([&] { query.ExecSQL(); }), 10846);
}

} // namespace
} // namespace accesstest
