// The backup group's steps over a card made from the schema, into a real
// backup database in a sandbox, read back through the engine.
#include "sync/TFormMain.h"
#include "tests/sync/CardBackupTestSupport.h"
#include "tests/sync/SyncTestUtil.h"

#include <algorithm>

using namespace cardtest;

namespace {

const char* const kCard = "d:\\kestrix";

class CardBackupRunTest : public ::testing::Test {
protected:
    CardBackupRunTest() {
        StartEngine();
        machine_.MakeFolder("C/TEMP");
        MakeCardWithRows(machine_);
        form_ = std::make_unique<TFormMain>(nullptr);
    }

    static std::unique_ptr<TTable> Card(const std::string& folder, const std::string& table) {
        return CardTable(std::string(kCard) + "\\" + folder, table);
    }

    // The steps of "Back Up Current Data State" before its last one (which
    // belongs to the exchange with the stick).
    void RunBackupGroup() {
        using TStep = bool (TFormMain::*)();
        const TStep steps[] = {
            &TFormMain::PrepareBackup, &TFormMain::CopyCustomers,     &TFormMain::CopyJobRawTables,
            &TFormMain::CopyRawData,   &TFormMain::CopyPilotSettings, &TFormMain::CopyNavPoints,
            &TFormMain::CopyXref,      &TFormMain::CopyJobRecords,    &TFormMain::CopyPolygons};
        for (TStep step : steps)
            ASSERT_TRUE((form_.get()->*step)()) << sync_.LastCopyError;
    }

    TSandboxMachine machine_{"CDEF"};
    synctest::TTestApplication app_;
    TDataModuleCardSync sync_{nullptr};
    std::unique_ptr<TFormMain> form_;
};

} // namespace

TEST_F(CardBackupRunTest, TheFirstPassTakesEveryTableAndTheNextOnlyWhatChanged) {
    RunBackupGroup();

    EXPECT_EQ(
        BackupTableNames(sync_),
        (Strings{"CurrentRawData2", "Custs", "FldNavPt", "GoodArea", "GoodVert", "JobRaw", "Pilot",
                 "RawData0", "RawData1", "RawData3", "RawRec", "Tasks", "UnitName", "XRef"}));
    EXPECT_EQ(BackupRows("Custs"), (Strings{"1|Alder Farms", "2|Birch Air", "3|Cedar"}));
    EXPECT_EQ(BackupRows("RawRec"), Strings{"1|" + std::string("\x01\x02\x00\x03", 4)});
    EXPECT_EQ(BackupRows("RawData3"), (Strings{"1|50.5", "2|50.25"}));
    EXPECT_EQ(BackupRows("Tasks").at(0).substr(0, 22), "1|North field|image-1|");
    EXPECT_EQ(sync_.GetPilotName(), "Ann");

    // A customer renamed, one added, a task's picture redrawn: those rows are
    // written, a change in a BLOB alone as well.
    auto custs = Card("cust", "Custs");
    custs->Open();
    custs->Locate("ID", {2});
    custs->Edit();
    custs->FieldByName("Name").SetAsString("Birch Aviation");
    custs->Post();
    custs->AppendRecord({4, "Dogwood"});
    custs->Close();
    auto cardTasks = Card("job", "tasks");
    cardTasks->Open();
    cardTasks->Edit();
    cardTasks->FieldByName("TaskImage").SetAsString("image-1 redrawn");
    cardTasks->Post();
    cardTasks->Close();
    TWriteLog log(sync_);

    RunBackupGroup();

    Strings writes;
    std::copy_if(log.lines.begin(), log.lines.end(), std::back_inserter(writes),
                 [](const std::string& line) { return line.rfind("journal", 0) != 0; });
    EXPECT_EQ(writes, (Strings{"update Custs", "insert Custs", "update Tasks", "update Tasks",
                               "update Tasks", "update Tasks"}));
    EXPECT_EQ(BackupRows("Tasks").at(0).substr(0, 30), "1|North field|image-1 redrawn|");
    EXPECT_EQ(BackupRows("Custs"),
              (Strings{"1|Alder Farms", "2|Birch Aviation", "3|Cedar", "4|Dogwood"}));
    EXPECT_EQ(BackupTableNames(sync_).size(), 14u);
}

TEST_F(CardBackupRunTest, TheRawStoresShareOneSweepOfTheProgressBar) {
    ASSERT_TRUE(form_->PrepareBackup());
    std::vector<double> shown;
    const TQLMTableProgress toForm = sync_.OnCopyProgress;
    sync_.OnCopyProgress = [&](TObject* sender, double progress, TQLMTableOperation operation,
                               bool& abort) {
        toForm(sender, progress, operation, abort);
        shown.push_back(form_->ProgressPercent);
    };

    ASSERT_TRUE(form_->CopyRawData()) << sync_.LastCopyError;

    // Four stores: each fills a quarter of the bar, in turn.
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.front(), 25);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 100);
    EXPECT_FALSE(form_->RawProgressMode);
}
