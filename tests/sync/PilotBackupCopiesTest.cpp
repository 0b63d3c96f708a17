/*
 * Tests the pilot backup helpers. PilotFolderName turns a pilot's name into one bounded folder
 * name. CopyBackupToPilotFolder keeps the latest backup and one older copy under E:.
 * CopyBackupToExchange writes under KestExchange\Pilots on the stick. BackupCopiesNewestFirst
 * lists the copies a backup can be restored from, ordered by file date. The fixture dates its D:
 * backup so that copies can be checked to carry that date. A missing source throws instead of
 * filling the reason.
 */
#include "sync/PilotBackupCopies.h"

#include "platform/os/FileSystem.h"
#include "platform/rtl/TDateTime.h"
#include "tests/sync/ExchangeFixture.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

TEST(PilotFolderName, KeepsTheNameInsideItsFolder) {
    // Separators and the characters *?"<>| become '_', as do the tab and the bytes \x81, \x8D and
    // \x7F, while \xE9 is kept. Trailing dots and blanks are dropped, and a name left empty or
    // made only of dots becomes Default.
    const std::pair<const char*, const char*> cases[] = {
        {"Ann Lee", "Ann Lee"},    {"..\\..\\prog", ".._.._prog"},
        {"c:/x", "c__x"},          {"a*?\"<>|b", "a______b"},
        {"tab\there", "tab_here"}, {"Bob. ", "Bob"},
        {"", "Default"},           {"..", "Default"},
        {" . ", "Default"},        {"A\x81n\x8D\x7F", "A_n__"},
        {"Jos\xE9", "Jos\xE9"},
    };
    for (const auto& [name, folder] : cases) {
        EXPECT_EQ(PilotFolderName(name), folder) << name;
    }
}

TEST(PilotFolderName, ALongNameIsCutToWhatAFolderNameTakes) {
    // 299 letters and a dot are cut to 255 bytes, which also removes the dot.
    const std::string ascii = std::string(299, 'a') + ".";
    EXPECT_EQ(PilotFolderName(ascii), std::string(255, 'a'));
    // Accented letters take two bytes each as stored.
    const std::string accented(300, '\xE9');
    // At two bytes each, 127 letters take 254 bytes; a 128th would make 256, over 255.
    EXPECT_EQ(PilotFolderName(accented), std::string(127, '\xE9'));
    const std::string cutAtABlank = std::string(254, 'b') + "  c";
    // Cutting at 255 bytes leaves 254 'b' and a blank. The blank is then trimmed.
    EXPECT_EQ(PilotFolderName(cutAtABlank), std::string(254, 'b'));
}

namespace {

class PilotBackupCopiesTest : public ExchangeFixture {
protected:
    PilotBackupCopiesTest() {
        machine_.MakeFile("D/KestCardBackup.adb", "latest");
        FileSetDate("d:\\KestCardBackup.adb", backupDate_);
    }
    bool HasBackupDate(const std::string& file) const {
        TDateTime age = 0;
        // FileAge gives days, so the copy's date may differ from the source's by under one second.
        return FileAge(file, age) && std::abs(age - backupDate_) < 1.0 / 86400;
    }

    const TDateTime backupDate_ = EncodeDateTime(2024, 5, 6, 7, 8, 10, 0);
    std::string reason_;
};

} // namespace

TEST_F(PilotBackupCopiesTest, ThePilotFolderOnEKeepsTheLatestAndOneOlderCopy) {
    // The first copy creates only the latest file, with the source's date.
    ASSERT_TRUE(CopyBackupToPilotFolder("d:\\KestCardBackup.adb", "Ann", reason_));
    EXPECT_EQ(machine_.ReadFile("E/Ann/KestCardBackup.adb"), "latest");
    EXPECT_TRUE(HasBackupDate("e:\\Ann\\KestCardBackup.adb"));
    EXPECT_FALSE(Exists("E/Ann/KestCardBackupCopy.adb"));

    machine_.MakeFile("D/KestCardBackup.adb", "newer");
    // A second copy moves the previous latest file to KestCardBackupCopy.adb.
    ASSERT_TRUE(CopyBackupToPilotFolder("d:\\KestCardBackup.adb", "Ann", reason_));
    EXPECT_EQ(machine_.ReadFile("E/Ann/KestCardBackupCopy.adb"), "latest");
    EXPECT_EQ(machine_.ReadFile("E/Ann/KestCardBackup.adb"), "newer");

    // The older copy is never replaced: the latest one is.
    machine_.MakeFile("D/KestCardBackup.adb", "newest");
    ASSERT_TRUE(CopyBackupToPilotFolder("d:\\KestCardBackup.adb", "Ann", reason_));
    EXPECT_EQ(machine_.ReadFile("E/Ann/KestCardBackupCopy.adb"), "latest");
    EXPECT_EQ(machine_.ReadFile("E/Ann/KestCardBackup.adb"), "newest");
}

TEST_F(PilotBackupCopiesTest, TheStickGetsTheBackupInThePilotsFolder) {
    machine_.MakeFolder("F/KestExchange");
    // "..\\Ann" becomes ".._Ann", so the copy stays inside Pilots.
    ASSERT_TRUE(CopyBackupToExchange("d:\\KestCardBackup.adb", "..\\Ann", "F:\\", reason_));
    EXPECT_EQ(machine_.ReadFile("F/KestExchange/Pilots/.._Ann/KestCardBackup.adb"), "latest");
    EXPECT_TRUE(HasBackupDate("F:\\KestExchange\\Pilots\\.._Ann\\KestCardBackup.adb"));
}

TEST_F(PilotBackupCopiesTest, APilotWithALongNameGetsItsCopyOnEveryRun) {
    const std::string pilot(300, 'P');
    for (int run = 0; run < 2; ++run) {
        // The second run has to find the folder under its cut 255-character name; otherwise no
        // older copy would exist.
        ASSERT_TRUE(CopyBackupToPilotFolder("d:\\KestCardBackup.adb", pilot, reason_)) << run;
    }
    EXPECT_EQ(machine_.ReadFile("E/" + std::string(255, 'P') + "/KestCardBackupCopy.adb"),
              "latest");
}

TEST_F(PilotBackupCopiesTest, AMissingBackupRaises) {
    // A missing source throws instead of returning false with a reason.
    EXPECT_ANY_THROW(CopyBackupToPilotFolder("d:\\Missing.adb", "Ann", reason_));
}

// The copies a backup that lost rows takes them back from: every one on E:
// (each pilot's, the older copies, the archives) and the pilot's on the
// stick, newest first; never another pilot's on the stick, nor a file not
// named like the backup.
TEST_F(PilotBackupCopiesTest, TheCopiesOfTheBackupComeNewestFirst) {
    // Each number is added in days to backupDate_ as the file's date.
    const std::pair<const char*, int> files[] = {
        {"E/Ann/KestCardBackup.adb", 3},
        {"E/Ann/KestCardBackupCopy.adb", 1},
        {"E/Bob/KestCardBackup.adb", 2},
        {"E/Archive/KestCardBackup.adb", 3},
        {"E/Archive/KestCardBackup4.adb", 0},
        {"E/Other/Unrelated.adb", 5},
        {"F/KestExchange/Pilots/Ann/KestCardBackup.adb", 4},
        {"F/KestExchange/Pilots/Bob/KestCardBackup.adb", 5},
    };
    for (const auto& [file, day] : files) {
        machine_.MakeFile(file, "copy");
        std::string windows = file;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        // "E/Ann/x" becomes "E\\Ann\\x", then "E:\\Ann\\x" once the colon is inserted after the
        // drive letter.
        FileSetDate(windows.insert(1, ":"), backupDate_ + day);
    }
    // By date: the stick copy for Ann (4), then three files dated 3 or 2, then the older copy (1)
    // and the archive (0). Bob's stick copy and Unrelated.adb are left out despite being newest.
    EXPECT_EQ(
        BackupCopiesNewestFirst("d:\\KestCardBackup.adb", "Ann", "F:\\"),
        (std::vector<std::string>{"F:\\KestExchange\\Pilots\\Ann\\KestCardBackup.adb",
                                  "e:\\Ann\\KestCardBackup.adb", "e:\\Archive\\KestCardBackup.adb",
                                  "e:\\Bob\\KestCardBackup.adb", "e:\\Ann\\KestCardBackupCopy.adb",
                                  "e:\\Archive\\KestCardBackup4.adb"}));
    // Without a stick root, only the five E: copies remain.
    EXPECT_EQ(BackupCopiesNewestFirst("d:\\KestCardBackup.adb", "Ann", "").size(), 5u)
        << "without a stick";
}
