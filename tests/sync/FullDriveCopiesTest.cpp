// Copies onto drive E: and the USB stick when the drive fills during the copy:
// nothing half-written is left, the earlier complete file stays as it was, and
// the next copy with room makes it whole.
#include "core/FileUtils.h"
#include "sync/PilotBackupCopies.h"
#include "sync/TBackupArchiveRing.h"
#include "sync/TFormMain.h"
#include "tests/platform/os/TSmallDrive.h"
#include "tests/sync/ExchangeFixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Size of each small drive, in bytes. Once Fill leaves kLeftBytes free, the 300 KiB new data
// cannot fit, so every copy runs out of space partway through.
constexpr size_t kDriveBytes = 1024 * 1024;
// Room for the start of a copy, not for all of it.
constexpr size_t kLeftBytes = 64 * 1024;
// Content of both source files on D:. It is larger than the 64 KiB left free, and its first eight
// bytes read "nnnnnnnn" in the expected listings.
const std::string kNewData(300 * 1024, 'n');

class FullDriveCopiesTest : public ExchangeFixture {
protected:
    // Both sources get the same oversized content. Step lines are collected so the report case can
    // read its failure reason from the last one. ExchangeRoot points CopyReportToStick at F:.
    FullDriveCopiesTest() {
        machine_.MakeFile("D/KestCardBackup.adb", kNewData);
        machine_.MakeFile("D/error.txt", kNewData);
        form_->OnStepLog = [this](const std::string& line) { log_.push_back(line); };
        form_->ExchangeRoot = "F:\\";
    }

    // Every file on the drive, at any depth, with its content's first bytes.
    Strings Files(const std::string& drive) const {
        Strings files;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(machine_.Native(drive))) {
            const std::string name = entry.path().filename().string();
            // Files named .filler are left out, so the listing holds only what the setup and the
            // copies made.
            if (entry.is_regular_file() && name != ".filler") {
                const std::string relative =
                    std::filesystem::relative(entry.path(), machine_.Native(drive)).string();
                // Each entry has the form "relative=first eight bytes", the same form as the case
                // tables. "earlier" has seven letters and "older" has five, so substr returns them
                // whole.
                files.push_back(relative + "=" +
                                machine_.ReadFile(drive + "/" + relative).substr(0, 8));
            }
        }
        // Sorting removes any dependence on directory order. Each case table is already sorted;
        // '.' sorts before 'C', '0' and '1', so KestCardBackup.adb comes first.
        std::sort(files.begin(), files.end());
        return files;
    }

    // E: and F: each become a file system of kDriveBytes over the sandbox folder. Mounted() tells
    // the test whether that worked.
    TSmallDrive e_{machine_.Native("E"), kDriveBytes};
    TSmallDrive f_{machine_.Native("F"), kDriveBytes};
    std::unique_ptr<TFormMain> form_ = std::make_unique<TFormMain>(nullptr);
    // Lines from OnStepLog, in order. The report case reads its reason from the last one.
    Strings log_;
};

} // namespace

TEST_F(FullDriveCopiesTest, ADriveThatFillsDuringEachKindOfCopyKeepsTheEarlierFile) {
    // Without both small drives, the full-drive condition cannot be made, so the test is skipped.
    if (!e_.Mounted() || !f_.Mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
    struct TCase {
        const char* what;
        const char* drive;
        Strings earlier;                               // files before, "path=content"
        std::function<bool(std::string& reason)> copy; // the copy, false with a reason
        Strings after;                                 // files after a copy with room
    };
    // The source every copy takes: the D: file the fixture wrote.
    const std::string backup = "d:\\KestCardBackup.adb";
    const TCase cases[] = {
        {"pilot copy on E:",
         "E",
         {"Ann/KestCardBackup.adb=earlier"},
         [&](std::string& reason) { return CopyBackupToPilotFolder(backup, "Ann", reason); },
         {"Ann/KestCardBackup.adb=nnnnnnnn", "Ann/KestCardBackupCopy.adb=earlier"}},
        {"backup copy on the stick",
         "F",
         {"KestExchange/Pilots/Ann/KestCardBackup.adb=earlier"},
         [&](std::string& reason) { return CopyBackupToExchange(backup, "Ann", "F:\\", reason); },
         {"KestExchange/Pilots/Ann/KestCardBackup.adb=nnnnnnnn"}},
        {"archive on E:",
         "E",
         {"Archive/KestCardBackup.adb=earlier", "Archive/KestCardBackup0.adb=older"},
         [&](std::string& reason) { return TBackupArchiveRing().Rotate(backup, reason); },
         {"Archive/KestCardBackup.adb=nnnnnnnn", "Archive/KestCardBackup0.adb=older",
          "Archive/KestCardBackup1.adb=earlier"}},
        {"report on the stick",
         "F",
         {"KestExchange/RootError.txt=earlier"},
         [&](std::string& reason) {
             // CopyReportToStick returns only a flag, so a failed copy takes its reason from the
             // last logged line. A success or an empty log leaves the reason empty, and an empty
             // reason fails the space check.
             const bool copied = form_->CopyReportToStick("d:\\error.txt", "RootError.txt");
             reason = copied || log_.empty() ? "" : log_.back();
             return copied;
         },
         {"KestExchange/RootError.txt=nnnnnnnn"}},
    };
    for (const TCase& c : cases) {
        const std::string drive = c.drive;
        // The drives keep their contents across cases, so every folder a case writes to is cleared
        // first. Each case then starts with only its own earlier files.
        std::filesystem::remove_all(machine_.Native("E/Ann"));
        std::filesystem::remove_all(machine_.Native("E/Archive"));
        std::filesystem::remove_all(machine_.Native("F/KestExchange"));
        for (const std::string& file : c.earlier) {
            // The split is at the first '='. None of the paths in the tables contains one.
            const size_t split = file.find('=');
            machine_.MakeFile(drive + "/" + file.substr(0, split), file.substr(split + 1));
        }
        TSmallDrive& small = drive == "E" ? e_ : f_;
        // Leaves kLeftBytes free on the drive the case copies to. The other drive keeps its room.
        small.Fill(kLeftBytes);

        std::string reason;
        EXPECT_FALSE(c.copy(reason)) << c.what;
        EXPECT_NE(reason.find("No space left on device"), std::string::npos)
            << c.what << ": " << reason;
        // The failed copy must leave exactly the earlier listing: no partial or temporary file,
        // and the earlier file unchanged.
        EXPECT_EQ(Files(drive), c.earlier) << c.what;

        // With room again, the same copy is repeated. reason still holds the failure text, and it
        // is printed only if this attempt also fails.
        small.Unfill();
        EXPECT_TRUE(c.copy(reason)) << c.what << ": " << reason;
        EXPECT_EQ(Files(drive), c.after) << c.what;
    }
}
