/*
 * Tests TDataModuleAg on a sandboxed D: drive whose data root the fixture sets. It covers where
 * the module's tables are placed, how a trailing job-name tag is stripped, and how one-time
 * updates listed in the card's updates.db are applied and recorded in the computer's own
 * updates.db. It also covers reopening a task by customer and name, and loading and looking up
 * translations. The fixture routes every debug line into `debug`, so tests can check what the
 * module reported rather than raised. Make and Ids create and read tables directly through TTable,
 * so the checks do not depend on the module's own reading code.
 */
#include "core/EUserMessage.h"
#include "core/TDataModuleAg.h"
#include "core/TDataModuleReccy.h"
#include "platform/data/TField.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"
#include "tests/core/CoreFixture.h"

#include <string>
#include <vector>

namespace {

class DataModuleAgTest : public CoreTest {
protected:
    // dm is a member and is already constructed here; SetDataFolders then repoints its tables
    // under the data root, which gives the folder paths checked in
    // TablesLieInTheirFoldersAndTheJobStartsCleared.
    DataModuleAgTest() {
        globals->DataRoot = "D:\\Kestrix";
        sandbox.MakeFolder("D/Kestrix");
        dm.SetDataFolders("D:\\Kestrix");
        // Lines are collected in order, so a test can count them, such as the single line for a
        // duplicate translation.
        globals->DebugHook = [this](const std::string& line) { debug.push_back(line); };
    }

    // Makes the table as the module declares it, with an optional primary key.
    static void Make(TTable& table, const std::string& key = "") {
        // CreateTable needs the folder to exist, and the sandbox has only made the data root.
        ForceDirectories(table.DatabaseName());
        // An empty key makes a table with no primary index; a key names its fields joined by
        // semicolons, as in "CustomerID;TaskName".
        if (!key.empty())
            table.IndexDefs().Add("", key, ixPrimary | ixUnique);
        table.CreateTable();
        // The definitions are cleared once the table file exists, so the added key does not stay
        // on the module's table object.
        table.IndexDefs().Clear();
    }

    // Reads every ID of updates.db in `folder` in table order, so the record of applied updates
    // can be compared as a list.
    std::vector<int> Ids(const std::string& folder) {
        TTable t(nullptr);
        t.SetDatabaseName(folder);
        t.SetTableName("updates.db");
        t.Open();
        std::vector<int> ids;
        for (t.First(); !t.Eof(); t.Next())
            ids.push_back(t.FieldByName("ID").AsInteger());
        return ids;
    }

    TDataModuleAg dm{nullptr};
    std::vector<std::string> debug;
};

TEST(StripJobNameTagTest, RemovesOnlyAFiveCharacterTag) {
    // Only a name whose last five characters are '!', three characters and '!' loses them. "abc!"
    // and "North!" are too short for such a tag, and "Field !12!" ends in " !12!", which does not
    // begin with '!'.
    const std::pair<std::string, std::string> cases[] = {{"North Field!0a1!", "North Field"},
                                                         {"!abc!", ""},
                                                         {"abc!", "abc!"},
                                                         {"North!", "North!"},
                                                         {"No!tag!", "No"},
                                                         {"", ""},
                                                         {"Field !12!", "Field !12!"}};
    for (const auto& [name, stripped] : cases) {
        // Seeded with a stale value to show that the result is always overwritten, even with an
        // empty string.
        std::string result = "stale";
        TDataModuleAg::StripJobNameTag(name, result);
        EXPECT_EQ(result, stripped) << name;
    }
}

TEST_F(DataModuleAgTest, TablesLieInTheirFoldersAndTheJobStartsCleared) {
    EXPECT_EQ(dm.CurrentCustomerID, -1);
    EXPECT_EQ(dm.TableTempRaw->DatabaseName(), "D:\\Kestrix\\JobRaw");
    EXPECT_EQ(dm.TableRaw->DatabaseName(), "D:\\Kestrix\\Raw");
    EXPECT_EQ(dm.TableRawIndex->DatabaseName(), "D:\\Kestrix");
    EXPECT_EQ(dm.TableTaskQueue->DatabaseName(), "c:\\KestBack");
    EXPECT_EQ(dm.TableInternalUpdates->DatabaseName(), "c:\\Kestrix");
    EXPECT_EQ(dm.TableRawDup->DatabaseName(), ""); // the duplicate store sets it
    EXPECT_TRUE(dm.TableRaw->Exclusive());
    EXPECT_EQ(dm.TableRaw->FieldDefs().Count(), 11);

    std::string shown;
    // GetJobDisplayName gives the alias once one is set, and the raw task name, tag included,
    // until then.
    dm.CurrentTaskName = "Block 7!x1y!";
    dm.GetJobDisplayName(shown);
    EXPECT_EQ(shown, "Block 7!x1y!");
    dm.CurrentTaskNameAlias = "Block 7";
    dm.GetJobDisplayName(shown);
    EXPECT_EQ(shown, "Block 7");

    // The reccy module starts on its lower-case default folder; SetFolder replaces that base and
    // keeps the "reccy" subfolder.
    TDataModuleReccy reccy(nullptr);
    EXPECT_EQ(reccy.TableReccyFlight->DatabaseName(), "d:\\kestrix\\reccy");
    reccy.SetFolder("D:\\Kestrix");
    EXPECT_EQ(reccy.TableReccyFlight->DatabaseName(), "D:\\Kestrix\\reccy");
}

TEST_F(DataModuleAgTest, OneTimeUpdatesRunOnceAndAreRecordedOnTheComputer) {
    // Without a card table nothing is created on C:, neither a folder nor a file named updates.db.
    dm.ApplyOneTimeUpdates(); // no updates.db on the card: nothing at all
    EXPECT_FALSE(DirectoryExists("c:\\Kestrix\\updates.db"));
    EXPECT_FALSE(FileExists("c:\\Kestrix\\updates.db"));

    TTable card(nullptr);
    card.SetDatabaseName("D:\\Kestrix");
    card.SetTableName("updates.db");
    card.FieldDefs().Add("ID", ftInteger);
    card.CreateTable();
    card.Open();
    card.AppendRecord({1});
    card.AppendRecord({7});
    card.Close();
    // The update's source file and target folder must exist before the call; the file's text shows
    // which run copied it.
    sandbox.MakeFile("D/temp/system.ini", "first");
    sandbox.MakeFolder("C/windows");

    dm.ApplyOneTimeUpdates();
    EXPECT_EQ(sandbox.ReadFile("C/windows/system.ini"), "first");
    // Both IDs are recorded in the order the card lists them.
    EXPECT_EQ(Ids("c:\\Kestrix"), (std::vector<int>{1, 7}));

    // Recorded updates do not run again; a new one is recorded without action.
    sandbox.MakeFile("D/temp/system.ini", "second");
    card.Open();
    card.AppendRecord({9});
    card.Close();
    // The source now reads "second", so an unchanged target shows that IDs 1 and 7 were skipped; 9
    // is appended after them.
    dm.ApplyOneTimeUpdates();
    EXPECT_EQ(sandbox.ReadFile("C/windows/system.ini"), "first");
    EXPECT_EQ(Ids("c:\\Kestrix"), (std::vector<int>{1, 7, 9}));
}

// ReOpenTask opens TableTasks on the row keyed by customer ID and task name. For a missing pair it
// closes the table and raises EFormDataError, whose message names the customer, the job and the
// method.
TEST_F(DataModuleAgTest, ReOpenTaskFindsTheRowOrReportsTheLostJob) {
    // "North" exists only under customer 3, so looking it up for customer 4 misses.
    Make(*dm.TableTasks, "CustomerID;TaskName");
    dm.TableTasks->Open();
    dm.TableTasks->AppendRecord({3, "North"});
    dm.TableTasks->AppendRecord({3, "South"});
    dm.TableTasks->Close();

    dm.ReOpenTask(3, "South");
    ASSERT_TRUE(dm.TableTasks->Active());
    EXPECT_EQ(dm.TableTasks->FieldByName("TaskName").AsString(), "South");

    try {
        dm.ReOpenTask(4, "North");
        ADD_FAILURE() << "no error";
    } catch (const EFormDataError& e) {
        EXPECT_EQ(e.Message(), "CustID 4: Job North: has been lost.:ReOpenTask");
    }
    EXPECT_FALSE(dm.TableTasks->Active());
}

TEST_F(DataModuleAgTest, TranslationsLoadOnceAndCollectUnknownTexts) {
    TTable& t = *dm.TableTranslation;
    Make(t);
    t.Open();
    // In field order, each row gives a first field, the context, the input's length, the input and
    // its output; only rows whose first field is 0 are loaded.
    t.AppendRecord({0, 0, 5, "Hello", "Hallo"});
    t.AppendRecord({0, 0, 5, "Hello", "Servus"}); // the same text again
    t.AppendRecord({0, 2, 5, "Hello", "HALLO"});  // another context
    t.AppendRecord({0, 0, 3, "Yes", TVariant()}); // known, not translated
    t.AppendRecord({1, 0, 2, "No", "Nein"});      // another language
    t.Close();

    ASSERT_TRUE(dm.FetchTranslations());
    // Three entries remain: Hello in contexts 0 and 2, and Yes. The repeated Hello/0 keeps "Hallo"
    // and is only reported, and the "No" row, whose first field is 1, is left out.
    EXPECT_EQ(dm.Translations().size(), 3u);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0], "Duplicate translation record: context: 0,inlength: 5, input: Hello, "
                        "output:Servus");

    struct Case {
        uint8_t context;
        std::string text, result;
    };
    // A text without a usable translation comes back unchanged: Yes has a null output, No is only
    // in the left-out row, and Hello has no context-1 entry. The 300-character text also passes
    // through, yet is not collected, as the count of 7 shows.
    const Case cases[] = {{0, "Hello", "Hallo"},
                          {2, "Hello", "HALLO"},
                          {0, "Yes", "Yes"},
                          {0, "No", "No"},
                          {0, "No", "No"},
                          {1, "Hello", "Hello"},
                          {0, std::string(300, 'x'), std::string(300, 'x')}};
    for (const Case& c : cases) {
        std::string result = "stale";
        dm.LookupTranslation(c.context, c.text, result);
        EXPECT_EQ(result, c.result) << c.text.substr(0, 10);
    }
    std::string untouched = "kept";
    // An empty text leaves the result as it was and is not collected.
    dm.LookupTranslation(0, "", untouched);
    EXPECT_EQ(untouched, "kept");

    // "No" (context 0) and "Hello" (context 1) were collected once each.
    t.Open();
    // Five rows were written and two were collected: No in context 0, once despite two lookups,
    // and Hello in context 1.
    EXPECT_EQ(t.RecordCount(), 7);
    t.Last();
    EXPECT_EQ(t.FieldByName("Instring").AsString(), "Hello");
    EXPECT_EQ(t.FieldByName("Context").AsInteger(), 1);
    EXPECT_TRUE(t.FieldByName("OutString").IsNull());
    t.Close();
}

TEST_F(DataModuleAgTest, AMissingTranslationTableIsReportedNotRaised) {
    // With no translation table, FetchTranslations returns false and writes one debug line that
    // starts with the error prefix and names the method, instead of throwing.
    EXPECT_FALSE(dm.FetchTranslations());
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].rfind("Error loading translations: ", 0), 0u);
    EXPECT_NE(debug[0].find(":FetchTranslations"), std::string::npos);
}

} // namespace
