/*
 * These tests check how TBDE32's constructor finds the database engine for the program's path and
 * rewrites its registry entries under the local machine root. The engine key's paths and the
 * language key's library paths are pointed at the files that exist, and a fresh registration also
 * adds fixed values. The object then reads its settings from the engine's configuration file, and
 * WriteSettings writes changed values back into that file. Config builds such files, and Key
 * reopens the single shared TRegistry on the key asked for.
 */
#include "core/TBDE32.h"
#include "platform/gui/TDialogScript.h"
#include "platform/gui/TScreen.h"
#include "platform/os/TRegistry.h"
#include "tests/core/CoreFixture.h"

#include <string>

namespace {

const char* kEngine = "\\SOFTWARE\\BORLAND\\DATABASE ENGINE";
const char* kLanguages = "\\SOFTWARE\\BORLAND\\BLW32";

// A configuration file: each setting is its name, two separator bytes, the
// value and a zero byte.
std::string Config(const std::vector<std::pair<std::string, std::string>>& settings) {
    // The file starts with two fixed bytes. The last check compares the whole file, so these bytes
    // must survive WriteSettings.
    std::string text("\x03\x00", 2);
    for (const auto& [name, value] : settings)
        text += name + std::string("\x00\x01", 2) + value + std::string(1, '\0');
    return text;
}

class BDE32Test : public CoreTest {
protected:
    const std::string Program = "D:\\prog\\skyrow32.exe";

    // The previous key is closed and the new one is created if it is missing. Every call returns
    // the same object, so a reference kept from an earlier call ends up on whichever key was
    // opened last.
    TRegistry& Key(const char* key) {
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.CloseKey();
        EXPECT_TRUE(reg.OpenKey(key, true));
        return reg;
    }

    TRegistry reg;
};

TEST_F(BDE32Test, AnEngineRegisteredOnTheCardMovesToThisMachinesFiles) {
    sandbox.MakeFile("D/prog/BDE/idapi32.cfg", Config({}));
    sandbox.MakeFile("D/prog/BDE/idapi32.dll", "dll");
    sandbox.MakeFile("D/prog/BDE/USA.BLL", "usa");
    // These registry paths point at the card. Afterwards the library path stays under the program
    // folder but the configuration file moves to the c:\bde folder.
    Key(kEngine).WriteString("DLLPATH", "D:\\PROG\\BDE");
    Key(kEngine).WriteString("CONFIGFILE01", "D:\\PROG\\BDE\\idapi32.cfg");

    TBDE32 bde(nullptr, Program);
    EXPECT_EQ(Key(kEngine).ReadString("DLLPATH"), "d:\\prog\\BDE\\");
    EXPECT_EQ(Key(kEngine).ReadString("CONFIGFILE01"), "c:\\bde\\idapi32.cfg");
    EXPECT_FALSE(Key(kEngine).ValueExists("UseCount")); // not a fresh registration
    EXPECT_EQ(Key(kLanguages).ReadString("BLAPIPATH"), "c:\\bde\\");
    EXPECT_EQ(Key(kLanguages).ReadString("LOCALE_LIB1"), "c:\\bde\\USA.BLL");
}

TEST_F(BDE32Test, AFreshRegistrationPointsEverythingAtTheFilesBesideTheProgram) {
    sandbox.MakeFile(
        "D/prog/idapi32.cfg",
        Config({{"SHAREDMEMSIZE", "4096"}, {"MEMSIZE", "32"}, {"LOCAL SHARE", "TRUE"}}));
    sandbox.MakeFile("D/prog/idapi32.dll", "dll");
    for (const char* f : {"USA.BLL", "EUROPE.BLL", "CHARSET.BLL"})
        sandbox.MakeFile(std::string("D/prog/") + f, "lib");
    // A library entry whose file no longer exists is removed. An entry with no folder is kept, and
    // numbers past the libraries found are not created.
    Key(kLanguages).WriteString("LOCALE_LIB3", "d:\\old\\OTHER.BLL"); // its file is gone
    Key(kLanguages).WriteString("LOCALE_LIB4", "charset.bll");        // a bare name stays

    TBDE32 bde(nullptr, Program);
    EXPECT_EQ(bde.ProgramFolder(), "d:\\prog\\");
    TRegistry& engine = Key(kEngine);
    EXPECT_EQ(engine.ReadString("CONFIGFILE01"), "d:\\prog\\idapi32.cfg");
    EXPECT_EQ(engine.ReadString("DLLPATH"), "d:\\prog\\");
    EXPECT_EQ(engine.ReadString("RESOURCE"), "0009");
    EXPECT_EQ(engine.ReadString("SAVECONFIG"), "WIN32");
    // UseCount appears only on a fresh registration; the first test expects it to be absent.
    EXPECT_EQ(engine.ReadString("UseCount"), "15");
    TRegistry& languages = Key(kLanguages);
    EXPECT_EQ(languages.ReadString("BLAPIPATH"), "d:\\prog\\");
    EXPECT_EQ(languages.ReadString("LOCALE_LIB1"), "d:\\prog\\USA.BLL");
    EXPECT_EQ(languages.ReadString("LOCALE_LIB2"), "d:\\prog\\EUROPE.BLL");
    EXPECT_FALSE(languages.ValueExists("LOCALE_LIB3"));
    EXPECT_EQ(languages.ReadString("LOCALE_LIB4"), "charset.bll");
    EXPECT_FALSE(languages.ValueExists("LOCALE_LIB7"));

    // The settings come from the file; a name inside a longer one does not count.
    EXPECT_EQ(bde.SharedMemSize, 4096);
    EXPECT_EQ(bde.MemSize, 32);
    EXPECT_TRUE(bde.LocalShare);
    // Neither value appears in the file, so both come from defaults.
    EXPECT_EQ(bde.MaxBufSize, 2048);
    EXPECT_EQ(bde.PdxNetDir, "F:\\");

    // Rewriting keeps the settings in their order, keeps the untouched one, and replaces only the
    // changed values.
    bde.MemSize = 64;
    bde.LocalShare = false;
    bde.WriteSettings();
    EXPECT_EQ(sandbox.ReadFile("D/prog/idapi32.cfg"),
              Config({{"SHAREDMEMSIZE", "4096"}, {"MEMSIZE", "64"}, {"LOCAL SHARE", "FALSE"}}));
}

TEST_F(BDE32Test, NoEngineAnywhereEndsTheProgramWithAMessage) {
    // The scripted answer closes the message box, so the constructor can go on to throw. It ends
    // the application and writes no engine path.
    TDialogScript& script = Screen().Script();
    script.Clear();
    script.AnswerMessage(mrOk);
    EXPECT_THROW(TBDE32(nullptr, Program), EBDENotFound);
    ASSERT_FALSE(script.Shown().empty());
    EXPECT_NE(script.Shown().back().find("Please put BDE files in d:\\prog\\BDE"),
              std::string::npos);
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(Key(kEngine).ValueExists("DLLPATH"));
}

} // namespace
