// The settings menus and value lists, the settings they write back into the
// data safe, and the start-up operations that go with them.

#include "CockpitFixture.h"
#include "platform/os/FileSystem.h"

namespace {

class SettingsMenuTest : public CockpitTest {};

TEST_F(SettingsMenuTest, TheWindowsFilesAreCopiedWithTheirDatesAndAFailedCopyOnlyLogged) {
    const TDateTime old = EncodeDateTime(2003, 4, 5, 6, 7, 8, 0);
    for (const char* name : {"system.ini", "user.dat", "system.dat"}) {
        sandbox.MakeFile(std::string("C/windows/") + name, name);
        FileSetDate(std::string("c:\\windows\\") + name, old);
    }
    form->BackupSpecialFiles();
    for (const char* name : {"system.ini", "user.dat", "system.dat"}) {
        EXPECT_EQ(sandbox.ReadFile(std::string("D/windback/") + name), name);
        TDateTime age = 0;
        ASSERT_TRUE(FileAge(std::string("d:\\windback\\") + name, age)) << name;
        EXPECT_NEAR(age, old, 3.0 / 86400) << name;
    }
    EXPECT_EQ(Shown, std::vector<std::string>{"Backing Up Special Files"});
    EXPECT_TRUE(ErrorLogLines().empty());

    DeleteFile("c:\\windows\\system.ini");
    form->BackupSpecialFiles(); // the start-up goes on
    const auto lines = ErrorLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("system.ini"), std::string::npos) << lines[0];
}

} // namespace
