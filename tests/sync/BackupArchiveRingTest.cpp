/*
 * Tests how TBackupArchiveRing::Rotate keeps the archives in E/Archive. The ring holds a current
 * archive, KestCardBackup.adb, and numbered archives N(k), with one number left free. Each Rotate
 * takes the backup from D, moves the current archive into the free number, removes the archive at
 * the number after it, and makes the new backup current. The fixture's helpers write the backup or
 * a prepared ring and read archives back.
 */
#include "platform/os/FileSystem.h"
#include "platform/rtl/TDateTime.h"
#include "sync/TBackupArchiveRing.h"
#include "tests/sync/ExchangeFixture.h"

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class BackupArchiveRingTest : public ExchangeFixture {
protected:
    // One archiving of a backup that holds `content`.
    bool Archive(const std::string& content) {
        machine_.MakeFile("D/KestCardBackup.adb", content);
        return ring_.Rotate("d:\\KestCardBackup.adb", reason_);
    }
    std::string Read(const std::string& name) const {
        return machine_.ReadFile("E/Archive/" + name);
    }
    // Name of the numbered archive k, for example N(3) is "KestCardBackup3.adb".
    static std::string N(int k) { return "KestCardBackup" + std::to_string(k) + ".adb"; }
    // The ring with A and every number but `free` in use, N(k) holding "old<k>".
    void MakeRingWithout(int free, int highest) {
        machine_.MakeFile("E/Archive/KestCardBackup.adb", "current");
        for (int k = 0; k <= highest; ++k) {
            if (k != free) {
                machine_.MakeFile("E/Archive/" + N(k), "old" + std::to_string(k));
            }
        }
    }

    TBackupArchiveRing ring_;
    std::string reason_;
};

} // namespace

TEST_F(BackupArchiveRingTest, ArchivingsInARowFillTheRingThenMoveItsFreeNumberOn) {
    ASSERT_TRUE(Archive("gen1"));
    EXPECT_EQ(Names("E/Archive"), Strings{"KestCardBackup.adb"});
    // Runs 2 to 21 make 20 archivings, so the archives that were current pass into N(0) to N(19).
    for (int gen = 2; gen <= 21; ++gen) {
        ASSERT_TRUE(Archive("gen" + std::to_string(gen)));
    }
    // A and N(0) to N(19): the previous archive always moved to the next number.
    EXPECT_EQ(Names("E/Archive").size(), 21u);
    EXPECT_EQ(Read(N(0)), "gen1");
    EXPECT_EQ(Read(N(19)), "gen20");
    EXPECT_FALSE(Exists("E/Archive/" + N(20)));

    // The free number is 20: gen21 moves into it, and the number after it wraps to 0, so N(0)
    // goes.
    ASSERT_TRUE(Archive("gen22"));
    EXPECT_FALSE(Exists("E/Archive/" + N(0)));
    EXPECT_EQ(Read(N(20)), "gen21");
    EXPECT_EQ(Read("KestCardBackup.adb"), "gen22");

    // N(0) is now free and takes gen22; N(1), the archive after it, goes.
    ASSERT_TRUE(Archive("gen23"));
    EXPECT_EQ(Read(N(0)), "gen22");
    EXPECT_FALSE(Exists("E/Archive/" + N(1)));
    EXPECT_EQ(Read(N(2)), "gen3");
    EXPECT_EQ(Read("KestCardBackup.adb"), "gen23");
    EXPECT_EQ(Names("E/Archive").size(), 21u);
}

TEST_F(BackupArchiveRingTest, TheCurrentArchiveMovesIntoAGapAndTheArchiveAfterItGoes) {
    MakeRingWithout(3, 10);
    ASSERT_TRUE(Archive("new"));
    EXPECT_EQ(Read(N(3)), "current");
    EXPECT_FALSE(Exists("E/Archive/" + N(4)));
    EXPECT_EQ(Read(N(5)), "old5");
    EXPECT_EQ(Read("KestCardBackup.adb"), "new");
}

TEST_F(BackupArchiveRingTest, ACopyOfTheBackupBesideTheRingIsNotANumberedArchive) {
    // No number is free, so the ring takes the next one, N(1); the copy's name is not counted as a
    // number.
    MakeRingWithout(-1, 0);
    machine_.MakeFile("E/Archive/KestCardBackupCopy.adb", "copy");
    ASSERT_TRUE(Archive("new"));
    EXPECT_EQ(Names("E/Archive"),
              (Strings{"KestCardBackup.adb", N(0), N(1), "KestCardBackupCopy.adb"}));
    EXPECT_EQ(Read(N(1)), "current");
    EXPECT_EQ(Read("KestCardBackupCopy.adb"), "copy");
}

TEST_F(BackupArchiveRingTest, AFullRingKeepsTheCurrentArchiveAndGivesUpTheOldest) {
    MakeRingWithout(-1, 20);
    // N(7) is the oldest: the ring was left full by a copy that failed after k=6.
    for (int k = 0; k <= 20; ++k) {
        // N(7) gets age 0 and N(6) gets age 20, so the dates wrap with N(7) oldest.
        const int age = k >= 7 ? k - 7 : k + 14;
        ASSERT_EQ(FileSetDate("e:\\Archive\\" + N(k), EncodeDateTime(2024, 1, 1 + age, 0, 0, 0, 0)),
                  0);
    }
    ASSERT_TRUE(Archive("new"));
    EXPECT_EQ(Read(N(7)), "current");
    EXPECT_FALSE(Exists("E/Archive/" + N(8)));
    EXPECT_EQ(Read(N(6)), "old6");
    EXPECT_EQ(Read(N(9)), "old9");
    EXPECT_EQ(Read("KestCardBackup.adb"), "new");
    EXPECT_EQ(Names("E/Archive").size(), 21u);
}

TEST_F(BackupArchiveRingTest, AMissingBackupRaisesAndLosesNoArchive) {
    MakeRingWithout(2, 5);
    // No backup file was made on D, so Rotate has nothing to archive.
    EXPECT_ANY_THROW(ring_.Rotate("d:\\KestCardBackup.adb", reason_));
    // Nothing moves before there is a new archive to take its place.
    EXPECT_EQ(Read("KestCardBackup.adb"), "current");
    EXPECT_FALSE(Exists("E/Archive/" + N(2)));
    EXPECT_EQ(Read(N(3)), "old3");
}
