// The steps that copy the backup database for the pilot: to drive E: at the end
// of the backup group, and to the stick.
#include "dbengine/access/TQLMDatabase.h"
#include "sync/TAction.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TFormMain.h"
#include "tests/sync/EngineStart.h"
#include "tests/sync/ExchangeFixture.h"
#include "tests/sync/PilotTable.h"

#include <memory>
#include <string>

using namespace cardtest;

namespace {

class PilotCopyStepsTest : public ExchangeFixture {
protected:
    // Starts the engine and opens or creates the backup database on D: before the form exists.
    PilotCopyStepsTest() {
        StartEngine();
        sync_.OpenOrCreateBackup("d:\\KestCardBackup.adb");
        form_ = std::make_unique<TFormMain>(nullptr);
    }

    // Sets the stop action to ActionStartProgram. A CompressAndBackup before this call makes no
    // copy on E:; one after it does.
    void StartFullPass() { form_->TreeActionHandler->SetStopAction(form_->ActionStartProgram); }
    std::string Backup() const { return machine_.ReadFile("D/KestCardBackup.adb"); }

    TDataModuleCardSync sync_{nullptr};
    std::unique_ptr<TFormMain> form_;
};

} // namespace

TEST_F(PilotCopyStepsTest, TheFullPassCopiesTheBackupForThePilotOnEAndOnTheStick) {
    MakePilotTable({"Ann Lee", "Bob"});
    machine_.MakeFolder("F/KestExchange");

    EXPECT_TRUE(form_->CompressAndBackup()); // the first pass makes no copy
    EXPECT_FALSE(Exists("E/Ann Lee"));

    StartFullPass();
    // The backup database is opened so the step can be seen to close it.
    sync_.QLMDatabaseBackup->Open();
    EXPECT_TRUE(form_->CompressAndBackup());
    EXPECT_FALSE(sync_.QLMDatabaseBackup->Connected()); // closed before the copy
    EXPECT_EQ(machine_.ReadFile("E/Ann Lee/KestCardBackup.adb"), Backup());

    EXPECT_TRUE(form_->CopyImageToStick());
    EXPECT_EQ(machine_.ReadFile("F/KestExchange/Pilots/Ann Lee/KestCardBackup.adb"), Backup());
}

TEST_F(PilotCopyStepsTest, ABackupWithoutAPilotBelongsToDefault) {
    machine_.MakeFolder("F/KestExchange");
    StartFullPass();
    EXPECT_TRUE(form_->CompressAndBackup());
    EXPECT_TRUE(form_->CopyImageToStick());
    // With no Pilot table, the copies go to the Default folder on E: and on the stick.
    EXPECT_EQ(machine_.ReadFile("E/Default/KestCardBackup.adb"), Backup());
    EXPECT_EQ(machine_.ReadFile("F/KestExchange/Pilots/Default/KestCardBackup.adb"), Backup());
}

TEST_F(PilotCopyStepsTest, WithoutAStickNothingIsCopiedToIt) {
    MakePilotTable({"Ann"});
    EXPECT_TRUE(form_->CopyImageToStick());
    // "#" stays when no stick is found, and nothing is created on F:.
    EXPECT_EQ(form_->ExchangeRoot, "#");
    EXPECT_FALSE(Exists("F/KestExchange"));
}
