#include "sync/TDatabaseImage.h"
#include "sync/TFormMain.h"
#include "tests/sync/CardBackupCut.h"
#include "tests/sync/ExchangeFixture.h"
#include "tests/sync/TFileFaults.h"

#include <map>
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

    // What a cut replacement left: the card's own six folders ("old"), with
    // copies of the stick's beside them ("new") when `copiesBeside`, and the
    // stick's image ("new") under the name `image`.
    void LeaveCut(bool copiesBeside, const std::string& image) const {
        std::filesystem::remove_all(machine_.Native("D/Kestrix"));
        std::filesystem::remove_all(machine_.Native("F/KestExchange"));
        for (const char* name : TDatabaseImage::kFolders) {
            const std::string folder = std::string("D/Kestrix/") + name;
            machine_.MakeFile(folder + "/F.DB", "old");
            if (copiesBeside)
                machine_.MakeFile(folder + ".new/F.DB", "new");
            machine_.MakeFile("F/KestExchange/" + image + "/" + name + "/F.DB", "new");
        }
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

// A fault before the first card folder moves, or one that stops the swap,
// leaves the card all six of its own folders and the stick its image.
TEST_F(DatabaseImageTest, AFaultLeavesAllSixCardFoldersAsTheyWereAndTheImageOnTheStick) {
    using TKind = TFileFaults::TKind;
    struct TCase {
        const char* faulty;
        TKind kind;
        std::string reason;
    };
    const TCase cases[] = {
        // The card's job folders are read together: a folder that cannot be
        // swapped puts back those already swapped.
        {"D/Kestrix/Nav", TKind::WriteProtected,
         "the card folder d:\\Kestrix\\Nav cannot be exchanged for its copy (Read-only file "
         "system); the folders already exchanged were put back; the card keeps all six of its "
         "folders"},
        // A stick folder that cannot be read whole is found before any card
        // folder moves.
        {"F/KestExchange/kestrix/Nav", TKind::Unreadable,
         "the file F:\\KestExchange\\kestrix\\Nav\\NEW.DB was not copied whole; the card keeps "
         "all six of its folders"},
        // A stick that cannot hand its image over (write-protected) would
        // give it to every later run again.
        {"F/KestExchange", TKind::WriteProtected,
         "the new job data F:\\KestExchange\\kestrix cannot be set aside as taken over "
         "(Read-only file system); the card keeps all six of its folders"},
    };
    for (const TCase& c : cases) {
        TFileFaults faults;
        faults.Arm(machine_.Native(c.faulty), c.kind);
        std::string reason;
        EXPECT_FALSE(TDatabaseImage().Replace(source_, reason)) << c.faulty;
        faults.Disarm();
        EXPECT_EQ(reason, c.reason);
        ExpectTheCardsOwnFolders();
        EXPECT_EQ(Names("F/KestExchange"), Strings{"kestrix"}) << c.faulty;
        EXPECT_TRUE(Exists("F/KestExchange/kestrix/Cust/NEW.DB")) << c.faulty;
        EXPECT_TRUE(Exists("F/KestExchange/kestrix/Nav/NEW.DB")) << c.faulty;
    }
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
// once the stick handed its image over, back before; the image is then gone
// from the stick, or there whole.
TEST_F(DatabaseImageTest, AReplacementCutOffSettlesAllSixFoldersOneWay) {
    struct TCase {
        const char* what;
        bool handedOver;
        bool begun;
        std::string kept;
    };
    const TCase cases[] = {
        {"cut while copying", false, false, "old"},
        {"cut after the stick handed its image over", true, false, "new"},
        {"cut in the middle of the swaps", true, true, "new"},
    };
    for (const TCase& c : cases) {
        LeaveCut(true, c.handedOver ? "kestrix.taken" : "kestrix");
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
        TDatabaseImage().FinishInterrupted(source_);
        EXPECT_EQ(Names("D/Kestrix"), (Strings{"Cust", "Job", "JobRaw", "Nav", "Poly", "Xref"}))
            << c.what;
        for (const char* name : TDatabaseImage::kFolders) {
            EXPECT_EQ(machine_.ReadFile(std::string("D/Kestrix/") + name + "/F.DB"), c.kept)
                << c.what << " " << name;
        }
        EXPECT_EQ(Names("F/KestExchange"), c.kept == "new" ? Strings{} : Strings{"kestrix"})
            << c.what;
    }
}

// A stick that handed its image over to a run cut off before the swap's
// note: the card takes it over where all six copies wait beside its folders,
// else (a start without the stick removed the copies) the image gets its
// name back, to be new job data again; never deleted while the card does
// not hold it. The start says which.
TEST_F(DatabaseImageTest, AnImageHandedOverWithoutTheNoteIsTakenOverOrGetsItsNameBack) {
    struct TCase {
        const char* what;
        bool copiesBeside;
        bool startWithoutTheStick; // a start first, with the stick pulled
        bool newerImage;           // new job data put on the stick since
        const char* kept;          // what the card holds then
        const char* stick;         // what the stick holds then
        const char* says;
    };
    const TCase cases[] = {
        {"the copies beside", true, false, false, "new", "", "is taken over by the card"},
        {"a start without the stick", true, true, false, "old", "kestrix",
         "got its name back: it is new job data for the card again"},
        {"no copies beside", false, false, false, "old", "kestrix", "got its name back"},
        {"newer job data on the stick", false, false, true, "old", "kestrix kestrix.taken",
         "stays on the stick beside the newer F:\\KestExchange\\kestrix"},
    };
    for (const TCase& c : cases) {
        LeaveCut(c.copiesBeside, "kestrix.taken");
        if (c.newerImage) {
            for (const char* name : TDatabaseImage::kFolders)
                machine_.MakeFile(std::string("F/KestExchange/kestrix/") + name + "/F.DB", "newer");
        }
        if (c.startWithoutTheStick) {
            std::filesystem::rename(machine_.Native("F/KestExchange"), machine_.Native("C/pulled"));
            EXPECT_EQ(TDatabaseImage().FinishInterrupted(), "") << c.what;
            std::filesystem::rename(machine_.Native("C/pulled"), machine_.Native("F/KestExchange"));
        }
        const std::string note = TDatabaseImage().FinishInterrupted(source_);
        EXPECT_NE(note.find(c.says), std::string::npos) << c.what << ": " << note;
        EXPECT_EQ(Names("D/Kestrix"), (Strings{"Cust", "Job", "JobRaw", "Nav", "Poly", "Xref"}))
            << c.what;
        for (const char* name : TDatabaseImage::kFolders)
            EXPECT_EQ(machine_.ReadFile(std::string("D/Kestrix/") + name + "/F.DB"), c.kept)
                << c.what << " " << name;
        std::string stick;
        for (const std::string& name : Names("F/KestExchange"))
            stick += (stick.empty() ? "" : " ") + name;
        EXPECT_EQ(stick, c.stick) << c.what;
        if (std::string(c.kept) == "old") {
            EXPECT_EQ(machine_.ReadFile("F/KestExchange/kestrix/Cust/F.DB"),
                      c.newerImage ? "newer" : "new")
                << c.what;
        }
    }
}

namespace {

using Files = std::map<std::string, std::string>;

// Every file below `relative` with its bytes, by its path there (none
// where it is missing).
Files FilesBelow(const TSandboxMachine& machine, const std::string& relative) {
    Files files;
    const std::filesystem::path root = machine.Native(relative);
    if (!std::filesystem::exists(root))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            const std::string path = std::filesystem::relative(entry.path(), root).string();
            files[path] = machine.ReadFile(relative + "/" + path);
        }
    }
    return files;
}

Strings NamesIn(const TSandboxMachine& machine, const std::string& relative) {
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator(machine.Native(relative))) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The card's job folders, and new job data for them on the stick whose
// customers folder is of several files.
void MakeCardAndStick(const TSandboxMachine& machine) {
    for (const char* name : TDatabaseImage::kFolders) {
        const bool cust = std::string(name) == "Cust";
        machine.MakeFile(std::string("D/Kestrix/") + name + (cust ? "/CUSTS.DB" : "/OLD.DB"),
                         "card's");
        machine.MakeFile(std::string("F/KestExchange/kestrix/") + name +
                             (cust ? "/CUSTS.DB" : "/NEW.DB"),
                         "stick's");
    }
    machine.MakeFile("F/KestExchange/kestrix/Cust/CUSTS.PX", "stick index");
    machine.MakeFile("F/KestExchange/kestrix/Cust/STICK.txt", "from the office");
}

} // namespace

// The take-over of the stick's image killed as it enters any one of its
// changes to files (a power cut): the next start leaves the card all six of
// its own folders and the image whole on the stick, or all six of the
// stick's and nothing of the image there; its exchange then takes the whole
// image over. Never a part of an image, never one image twice, and never
// none: also where a start with the stick pulled comes first.
TEST(DatabaseImageCutTest, ATakeOverKilledAnywhereLeavesNoPartOfTheImageToTake) {
    if (!TFileChangeCut::Available())
        GTEST_SKIP() << "this machine does not let a process trace its child";
    TFileChangeCut::TOutcome whole;
    Files card;
    Files image;
    {
        TSandboxMachine machine("CDEF");
        MakeCardAndStick(machine);
        card = FilesBelow(machine, "D/Kestrix");
        image = FilesBelow(machine, "F/KestExchange/kestrix");
        whole = cardtest::RunChangeCutChild(machine, "", "image", -1, 0);
        ASSERT_EQ(FilesBelow(machine, "D/Kestrix"), image);
    }
    namespace fs = std::filesystem;
    for (const int64_t at : TFileChangeCut::Sample(whole, 8)) {
        TSandboxMachine machine("CDEF");
        MakeCardAndStick(machine);
        ASSERT_TRUE(cardtest::RunChangeCutChild(machine, "", "image", -1, at).killed) << at;
        // What the kill left, for the second start.
        machine.MakeFolder("C/cut");
        for (const char* drive : {"D", "F"})
            fs::copy(machine.Native(drive), machine.Native(std::string("C/cut/") + drive),
                     fs::copy_options::recursive);
        for (const bool pulled : {false, true}) {
            const std::string what = "killed at change " + std::to_string(at) + " of " +
                                     std::to_string(whole.changes) +
                                     (pulled ? ", a start without the stick first" : "");
            synctest::TTestApplication app;
            if (pulled) {
                for (const char* drive : {"D", "F"}) {
                    fs::remove_all(machine.Native(drive));
                    fs::copy(machine.Native(std::string("C/cut/") + drive), machine.Native(drive),
                             fs::copy_options::recursive);
                }
                fs::rename(machine.Native("F/KestExchange"), machine.Native("C/pulled"));
                TFormMain withoutTheStick(nullptr);
                fs::rename(machine.Native("C/pulled"), machine.Native("F/KestExchange"));
            }
            TFormMain form(nullptr); // its start settles the cut
            const bool taken = FilesBelow(machine, "D/Kestrix") == image;
            if (!taken) {
                EXPECT_EQ(FilesBelow(machine, "D/Kestrix"), card) << what;
                EXPECT_EQ(FilesBelow(machine, "F/KestExchange/kestrix"), image) << what;
            }
            EXPECT_EQ(NamesIn(machine, "F/KestExchange"), taken ? Strings{} : Strings{"kestrix"})
                << what;
            ASSERT_TRUE(form.VerifyUpdateIsAvailable());
            EXPECT_EQ(form.UpdateAvailable, !taken) << what;
            EXPECT_TRUE(form.MakeNewImage()) << what;
            EXPECT_EQ(FilesBelow(machine, "D/Kestrix"), image) << what;
            EXPECT_EQ(NamesIn(machine, "F/KestExchange"), Strings{}) << what;
        }
    }
}
