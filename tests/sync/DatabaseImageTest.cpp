#include "sync/TDatabaseImage.h"
#include "tests/sync/ExchangeFixture.h"
#include "tests/sync/TFileFaults.h"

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

    // Each job folder as the card had it, and no other folder beside them.
    void ExpectTheCardsOwnFolders() const {
        for (const char* name : TDatabaseImage::kFolders) {
            const std::string folder = std::string("D/Kestrix/") + name;
            EXPECT_EQ(machine_.ReadFile(folder + "/OLD.DB"), "old") << name;
            EXPECT_FALSE(Exists(folder + "/NEW.DB")) << name;
        }
        EXPECT_TRUE(Exists("D/Kestrix/Job/deep/OLDER.DB"));
        EXPECT_EQ(Names("D/Kestrix"),
                  (Strings{"Cust", "Job", "JobRaw", "Nav", "Poly", "Raw", "Xref"}));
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

// The card's job folders are read together: a folder that cannot be swapped
// puts back those already swapped, so the card keeps all six of its own.
TEST_F(DatabaseImageTest, ACardFolderThatCannotGoLeavesAllSixAsTheyWere) {
    TFileFaults faults;
    faults.Arm(machine_.Native("D/Kestrix/Nav"), TFileFaults::TKind::WriteProtected);
    std::string reason;
    EXPECT_FALSE(TDatabaseImage().Replace(source_, reason));
    faults.Disarm();
    EXPECT_EQ(reason, "the card folder d:\\Kestrix\\Nav cannot be exchanged for its copy "
                      "(Read-only file system); the folders already exchanged were put back; "
                      "the card keeps all six of its folders");
    ExpectTheCardsOwnFolders();
    EXPECT_EQ(Names("D/Kestrix"), (Strings{"Cust", "Job", "JobRaw", "Nav", "Poly", "Raw", "Xref"}));
    EXPECT_TRUE(Exists("F/KestExchange/kestrix/Nav/NEW.DB"));
}

// A stick folder that cannot be read whole is found before any card folder
// moves.
TEST_F(DatabaseImageTest, AnUnreadableStickFolderTouchesNoCardFolder) {
    TFileFaults faults;
    faults.Arm(machine_.Native("F/KestExchange/kestrix/Nav"), TFileFaults::TKind::Unreadable);
    std::string reason;
    EXPECT_FALSE(TDatabaseImage().Replace(source_, reason));
    faults.Disarm();
    EXPECT_EQ(reason, "the file F:\\KestExchange\\kestrix\\Nav\\NEW.DB was not copied whole; "
                      "the card keeps all six of its folders");
    ExpectTheCardsOwnFolders();
    EXPECT_EQ(Names("D/Kestrix"), (Strings{"Cust", "Job", "JobRaw", "Nav", "Poly", "Raw", "Xref"}));
    EXPECT_TRUE(Exists("F/KestExchange/kestrix/Cust/NEW.DB"));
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

// A cut with several folders half way settles all six the same way: forward
// once the swap had begun, back before.
TEST_F(DatabaseImageTest, AReplacementCutOffSettlesAllSixFoldersOneWay) {
    struct TCase {
        const char* what;
        bool begun;
        std::string kept;
    };
    const TCase cases[] = {
        {"cut while copying", false, "old"},
        {"cut in the middle of the swaps", true, "new"},
    };
    for (const TCase& c : cases) {
        std::filesystem::remove_all(machine_.Native("D/Kestrix"));
        for (const char* name : TDatabaseImage::kFolders) {
            const std::string folder = std::string("D/Kestrix/") + name;
            machine_.MakeFile(folder + ".new/F.DB", "new");
            machine_.MakeFile(folder + "/F.DB", "old");
        }
        if (c.begun) {
            machine_.MakeFolder("D/Kestrix/JobFolders.swap");
            // Cust and Job swapped; JobRaw moved aside, its copy not yet in place.
            for (const std::string name : {"Cust", "Job"}) {
                std::filesystem::rename(machine_.Native("D/Kestrix/" + name),
                                        machine_.Native("D/Kestrix/" + name + ".old"));
                std::filesystem::rename(machine_.Native("D/Kestrix/" + name + ".new"),
                                        machine_.Native("D/Kestrix/" + name));
            }
            std::filesystem::rename(machine_.Native("D/Kestrix/JobRaw"),
                                    machine_.Native("D/Kestrix/JobRaw.old"));
        }
        TDatabaseImage().FinishInterrupted();
        EXPECT_EQ(Names("D/Kestrix"), (Strings{"Cust", "Job", "JobRaw", "Nav", "Poly", "Xref"}))
            << c.what;
        for (const char* name : TDatabaseImage::kFolders) {
            EXPECT_EQ(machine_.ReadFile(std::string("D/Kestrix/") + name + "/F.DB"), c.kept)
                << c.what << " " << name;
        }
    }
}
