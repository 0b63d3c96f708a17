/*
 * Checks how the bag constants are loaded from, and saved to, an encrypted data safe of three
 * settings tables, and what happens when that data safe is absent, empty or locked with another
 * password. The fixture builds the data safe in the sandbox, seeds rows with Put and reads them
 * back with Rows. Both go through Open, which registers the default password with the shared
 * default session before opening a table. The tests then call CreateBagConstantReader, which fills
 * globals->Constants, or use a TConstantReader directly, setting DataType, DataFieldName and
 * DataPtr before each ReadConstant or WriteConstant.
 */
#include "CoreFixture.h"
#include "DataSafeSupport.h"
#include "core/DataSafePassword.h"
#include "core/ErrorLog.h"
#include "core/TBAGConstantReader.h"
#include "core/TFactoryDataNode.h"
#include "platform/data/TField.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"

#include <tuple>

namespace {

using TRow = std::tuple<std::string, std::string, TVariant>; // group, key, value

// A data safe in C:\Kestrix\DATASAFE: the three tables, encrypted.
class SettingsStoreTest : public CoreTest {
protected:
    // Passwords live on the shared default session, so clearing them here and in the destructor
    // keeps each test from inheriting another's password.
    SettingsStoreTest() { TSession::Default().RemoveAllPasswords(); }
    ~SettingsStoreTest() override { TSession::Default().RemoveAllPasswords(); }

    // The path as the code under test sees it; MakeDataSafe creates the same place through the
    // sandbox's forward-slash form.
    const std::string Folder = "C:\\Kestrix\\DATASAFE";

    void MakeDataSafe(const std::string& password = DefaultDataSafePassword) {
        sandbox.MakeFolder("C/Kestrix/DATASAFE");
        MakeDataSafeTables(Folder, password);
    }

    // Replaces whatever table the fixture still holds; the default password is added every time,
    // even when the data safe was made with another.
    TTable& Open(const std::string& name) {
        TSession::Default().AddPassword(DefaultDataSafePassword);
        table = std::make_unique<TTable>(nullptr);
        table->SetDatabaseName(Folder);
        table->SetTableName(name);
        table->Open();
        return *table;
    }

    // Appends one row per tuple into the named value column, then closes the table before
    // returning.
    void Put(const std::string& name, const std::string& field, const std::vector<TRow>& rows) {
        TTable& t = Open(name);
        for (const auto& [group, key, value] : rows) {
            t.Append();
            t.FieldByName("ApplicationName").SetAsString(group);
            t.FieldByName("DataFieldName").SetAsString(key);
            t.FieldByName(field).SetValue(value);
            t.Post();
        }
        table.reset();
    }

    // Rows come back in table order as (group, key, value), so comparisons depend on the order in
    // which rows were appended.
    std::vector<TRow> Rows(const std::string& name, const std::string& field) {
        TTable& t = Open(name);
        std::vector<TRow> rows;
        for (t.First(); !t.Eof(); t.Next())
            rows.emplace_back(t.FieldByName("ApplicationName").AsString(),
                              t.FieldByName("DataFieldName").AsString(),
                              t.FieldByName(field).Value());
        table.reset();
        return rows;
    }

    std::unique_ptr<TTable> table;
};

TEST_F(SettingsStoreTest, AMissingDataSafeLeavesExactlyTheCompiledDefaultsAndAWarning) {
    globals->Constants.APP_ERROR_DELAY = 1; // start from something else to see the reads
    globals->Constants = TBagConstants();
    bool failed = false;
    // No data safe was made, so creation fails: no reader is returned, the flag is raised and the
    // constants equal a freshly built TBagConstants.
    auto reader = CreateBagConstantReader(nullptr, globals->DataRoot, failed);
    EXPECT_EQ(reader, nullptr);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(globals->Constants == TBagConstants());
    // Two compiled defaults pinned by value, so a change to either shows up here.
    EXPECT_EQ(globals->Constants.DATAPOST_TIMER_INTERVAL, 15293);
    EXPECT_DOUBLE_EQ(globals->Constants.FITTER_TOLERANCE, 8.333333333333334e-06);
    EXPECT_EQ(ConstantsFailedWarning(),
              "Loading of external constants failed.  Resorting to internal defaults!!  "
              "The system is usable, but contact customer support soon.");

    size_t count = 0;
    // Bindings reports through count how many constants are bound; this test pins that number.
    TBAGConstantReader::Bindings(count);
    EXPECT_EQ(count, 127u);
}

TEST_F(SettingsStoreTest, AnEmptyDataSafeGivesTheDefaultsWithoutAWarning) {
    MakeDataSafe();
    // Starts true, so the check below proves that the call cleared it.
    bool failed = true;
    auto reader = CreateBagConstantReader(nullptr, globals->DataRoot, failed);
    ASSERT_NE(reader, nullptr);
    // On failure the reader's first recorded failure is printed with the assertion.
    EXPECT_FALSE(failed) << reader->FirstFailure();
    EXPECT_TRUE(globals->Constants == TBagConstants());
}

TEST_F(SettingsStoreTest, TheGroupWinsOverGeneralWhichWinsOverTheDefault) {
    MakeDataSafe();
    // Values are typed by column: integers go in longint, reals in number and booleans in Logical,
    // all in numdata.db; texts go in longdata.db and date-times in timedata.db.
    Put("numdata.db", "longint",
        {{"General", "DATAPOST_TIMER_INTERVAL", 20000},
         {"Quakepod", "DATAPOST_TIMER_INTERVAL", 12000},
         {"General", "APP_ERROR_DELAY", 1000},
         {"OtherApp", "MAP_CURSOR_SIZE", 99}});
    Put("numdata.db", "number", {{"Quakepod", "DEFAULT_LATI", 51.5}});
    Put("numdata.db", "Logical", {{"General", "COMPASS_IS_ENABLED", true}});
    Put("longdata.db", "string", {{"Quakepod", "LAST_AREANAME", "North Field"}});
    Put("timedata.db", "TimeStamp", {{"General", "BACKTRACK_START", EncodeDate(2003, 4, 5)}});

    bool failed = true;
    auto reader = CreateBagConstantReader(nullptr, globals->DataRoot, failed);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(failed) << reader->FirstFailure();
    const TBagConstants& c = globals->Constants;
    // Both General and the reader's own group set this key; the group's 12000 wins over General's
    // 20000.
    EXPECT_EQ(c.DATAPOST_TIMER_INTERVAL, 12000);
    EXPECT_EQ(c.APP_ERROR_DELAY, 1000);
    EXPECT_EQ(c.MAP_CURSOR_SIZE, 10) << "other programs' settings are not ours";
    EXPECT_DOUBLE_EQ(c.DEFAULT_LATI, 51.5);
    EXPECT_TRUE(c.COMPASS_IS_ENABLED);
    EXPECT_EQ(c.LAST_AREANAME, "North Field");
    EXPECT_DOUBLE_EQ(c.BACKTRACK_START, EncodeDate(2003, 4, 5));
    // No table has this key, so the compiled default stays.
    EXPECT_DOUBLE_EQ(c.DEFAULT_LONGI, -122.69);
}

TEST_F(SettingsStoreTest, WritingEditsTheRowItFindsOrAppendsAnOwnOne) {
    MakeDataSafe();
    Put("numdata.db", "longint", {{"General", "LAST_AREAID", 3}});
    // A reader built directly over Folder for the group these tests seed.
    TConstantReader reader(nullptr, "", "Quakepod", Folder);

    int32_t area = 7;
    reader.DataType = stInteger;
    reader.DataFieldName = "LAST_AREAID"; // only under General: the shared row changes
    reader.DataPtr = &area;
    reader.WriteConstant();
    bool compass = true;
    reader.DataType = stBoolean;
    reader.DataFieldName = "COMPASS_IS_ENABLED"; // nowhere yet: an own row
    reader.DataPtr = &compass;
    reader.WriteConstant();
    double when = EncodeDate(2024, 2, 29);
    reader.DataType = stDateTime; // another table than the last write
    reader.DataFieldName = "BACKTRACK_START";
    reader.DataPtr = &when;
    reader.WriteConstant();
    // A count of zero after three writes means none of them failed.
    EXPECT_EQ(reader.Failures(), 0) << reader.FirstFailure();

    // The General row was edited in place rather than a group row added, so numdata.db holds just
    // two rows: that one and the appended boolean row.
    auto numbers = Rows("numdata.db", "longint");
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], TRow("General", "LAST_AREAID", 7));
    EXPECT_EQ(std::get<1>(numbers[1]), "COMPASS_IS_ENABLED");
    EXPECT_EQ(std::get<0>(numbers[1]), "Quakepod");
    // The boolean row is numdata.db's second row, read here through its Logical column.
    EXPECT_EQ(Rows("numdata.db", "Logical")[1], TRow("Quakepod", "COMPASS_IS_ENABLED", true));
    // timedata.db had no rows, so the new date-time row is the only one there.
    EXPECT_EQ(Rows("timedata.db", "TimeStamp"),
              std::vector<TRow>{TRow("Quakepod", "BACKTRACK_START", EncodeDate(2024, 2, 29))});

    // After a write the table is closed read-only; the next read opens it again.
    int32_t read = 0;
    reader.DataType = stInteger;
    reader.DataFieldName = "LAST_AREAID";
    reader.DataPtr = &read;
    // Reads the edited General value back through the same reader.
    reader.ReadConstant();
    EXPECT_EQ(read, 7);
}

TEST_F(SettingsStoreTest, TextsAreCutAndAbsentKeysKeepTheVariable) {
    MakeDataSafe();
    // 32010 characters, ten more than the reader keeps.
    Put("longdata.db", "string", {{"General", "CUSTOMER_NAME", std::string(32010, 'k')}});
    TConstantReader reader(nullptr, "", "Quakepod", Folder);
    std::string name;
    reader.DataType = stText;
    reader.DataFieldName = "CUSTOMER_NAME";
    reader.DataPtr = &name;
    reader.ReadConstant();
    // Texts are cut to their first 32000 characters.
    EXPECT_EQ(name, std::string(32000, 'k'));

    // The variable holds a value before the read; a key found nowhere leaves it untouched and is
    // not counted as a failure.
    double lati = 49.21;
    reader.DataType = stReal;
    reader.DataFieldName = "NOWHERE";
    reader.DataPtr = &lati;
    reader.ReadConstant();
    EXPECT_DOUBLE_EQ(lati, 49.21);
    EXPECT_EQ(reader.Failures(), 0);
}

TEST_F(SettingsStoreTest, ADataSafeWithAnotherPasswordIsReportedWithoutTellingThePassword) {
    // Made with a password other than the default.
    MakeDataSafe("other-secret");
    // Routes debug text into the error log so that the password failure can be read from the log
    // file.
    globals->DebugHook = [](const std::string& text) { AppendErrorLog(text); };
    bool failed = false;
    auto reader = CreateBagConstantReader(nullptr, globals->DataRoot, failed);
    ASSERT_NE(reader, nullptr);
    // The reader exists but reports failure, and the defaults stay in place.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(globals->Constants == TBagConstants());
    const std::string log = sandbox.ReadFile("C/Kestrix/error.txt");
    EXPECT_NE(log.find("Invalid password"), std::string::npos) << log;
    // Neither password may appear anywhere in the log.
    EXPECT_EQ(log.find(DefaultDataSafePassword), std::string::npos);
    EXPECT_EQ(log.find("other-secret"), std::string::npos);
}

TEST_F(SettingsStoreTest, TheMachineConfigurationCanNameAnotherPassword) {
    // The configuration is made current before the data safe is created and read, so its
    // DATASAFE_PASSWORD is used instead of the default.
    TMachineConfig config = sandbox.Config();
    config.Set("DATASAFE_PASSWORD", "other-secret");
    TMachineConfig::SetCurrent(config);
    MakeDataSafe("other-secret");
    bool failed = true;
    auto reader = CreateBagConstantReader(nullptr, globals->DataRoot, failed);
    EXPECT_FALSE(failed);
}

} // namespace
