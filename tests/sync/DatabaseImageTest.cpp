#include "sync/TDatabaseImage.h"
#include "tests/sync/ExchangeFixture.h"

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class DatabaseImageTest : public ExchangeFixture {
protected:
    DatabaseImageTest() {
        for (const char* name : TDatabaseImage::kFolders) {
            machine_.MakeFile(std::string("D/Kestrix/") + name + "/OLD.DB", "old");
            machine_.MakeFile(std::string("F/KestExchange/kestrix/") + name + "/NEW.DB", "new");
        }
        machine_.MakeFile("D/Kestrix/Job/deep/OLDER.DB", "old");
        machine_.MakeFile("F/KestExchange/kestrix/Job/a/b/TASKS.DB", "tasks");
        machine_.MakeFile("D/Kestrix/Raw/RAWDATA.DB", "raw");
    }

    const std::string source_ = "F:\\KestExchange\\kestrix";
};

} // namespace

TEST_F(DatabaseImageTest, TheStickImageReplacesTheCardFoldersAndLeavesTheStick) {
    ASSERT_TRUE(TDatabaseImage().Replace(source_));
    for (const char* name : TDatabaseImage::kFolders) {
        const std::string folder = std::string("D/Kestrix/") + name;
        EXPECT_EQ(machine_.ReadFile(folder + "/NEW.DB"), "new") << name;
        EXPECT_FALSE(Exists(folder + "/OLD.DB")) << name;
    }
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/Job/a/b/TASKS.DB"), "tasks");
    EXPECT_FALSE(Exists("D/Kestrix/Job/deep"));
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/Raw/RAWDATA.DB"), "raw"); // not part of the image
    EXPECT_FALSE(Exists("F/KestExchange/kestrix"));
    EXPECT_TRUE(Exists("F/KestExchange"));
}

TEST_F(DatabaseImageTest, AnImageWithoutOneOfTheFoldersTouchesNothing) {
    std::filesystem::remove_all(machine_.Native("F/KestExchange/kestrix/Poly"));
    EXPECT_EQ(TDatabaseImage::MissingFolders(source_), Strings{"Poly"});
    EXPECT_FALSE(TDatabaseImage().Replace(source_));
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/Cust/OLD.DB"), "old");
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/Poly/OLD.DB"), "old");
    EXPECT_TRUE(Exists("F/KestExchange/kestrix/Cust/NEW.DB"));
}

TEST_F(DatabaseImageTest, ACardFolderThatCannotGoStopsTheReplacementThere) {
    // A hidden file is not deleted with the folder's files, so Nav stays.
    machine_.MakeFile("D/Kestrix/Nav/.lock", "");
    EXPECT_FALSE(TDatabaseImage().Replace(source_));
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/JobRaw/NEW.DB"), "new"); // before Nav
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/Poly/OLD.DB"), "old");   // after it
    EXPECT_TRUE(Exists("F/KestExchange/kestrix/Nav/NEW.DB"));
}

TEST_F(DatabaseImageTest, ACopyThatDoesNotArriveWholeKeepsTheCardFolderAndTheStickImage) {
    // A file of the image that cannot be read: a link that leaves the stick.
    machine_.MakeFile("outside.db", "elsewhere");
    std::filesystem::create_symlink(machine_.Native("outside.db"),
                                    machine_.Native("F/KestExchange/kestrix/Cust/LINK.DB"));
    EXPECT_FALSE(TDatabaseImage().Replace(source_));
    EXPECT_EQ(Names("D/Kestrix/Cust"), Strings{"OLD.DB"});
    EXPECT_FALSE(Exists("D/Kestrix/Cust.new"));
    EXPECT_TRUE(Exists("F/KestExchange/kestrix/Cust/NEW.DB"));
}

TEST_F(DatabaseImageTest, ANameThatWouldLeaveItsFolderRefusesTheImage) {
    machine_.MakeFile("D/prog/skyrow32.exe", "program");
    machine_.MakeFile("F/KestExchange/kestrix/Job/x\\..\\..\\..\\prog\\skyrow32.exe",
                      "from the stick");
    EXPECT_EQ(TDatabaseImage::NamesLeaving(source_),
              Strings{"Job\\x\\..\\..\\..\\prog\\skyrow32.exe"});
    EXPECT_FALSE(TDatabaseImage().Replace(source_));
    EXPECT_EQ(machine_.ReadFile("D/prog/skyrow32.exe"), "program");
    EXPECT_EQ(machine_.ReadFile("D/Kestrix/Cust/OLD.DB"), "old");
    EXPECT_TRUE(Exists("F/KestExchange/kestrix/Cust/NEW.DB"));
}

TEST_F(DatabaseImageTest, AReplacementCutOffIsSettledNextTime) {
    struct TCase {
        const char* what;
        Strings folders; // what the cut left of Cust
        std::string kept;
    };
    const TCase cases[] = {
        {"cut while copying", {"Cust", "Cust.new"}, "old"},
        {"cut between the renames", {"Cust.old", "Cust.new"}, "new"},
        {"cut with the old folder aside only", {"Cust.old"}, "old"},
        {"cut while deleting the old folder", {"Cust", "Cust.old"}, "new"},
    };
    for (const TCase& c : cases) {
        std::filesystem::remove_all(machine_.Native("D/Kestrix"));
        for (const std::string& folder : c.folders) {
            const bool isNew = folder == "Cust.new" || (folder == "Cust" && c.kept == "new");
            machine_.MakeFile("D/Kestrix/" + folder + "/CUSTS.DB", isNew ? "new" : "old");
        }
        TDatabaseImage().FinishInterrupted();
        EXPECT_EQ(Names("D/Kestrix"), Strings{"Cust"}) << c.what;
        EXPECT_EQ(machine_.ReadFile("D/Kestrix/Cust/CUSTS.DB"), c.kept) << c.what;
    }
}
