/*
 * Tests TRegistry, a registry stored as a text file, C/registry.reg, with [HKEY_...] key headers
 * and typed "name"=value lines. Key paths open relative to the current key unless they start with
 * a backslash, key and value names match without regard to case, and each value keeps its type, so
 * reading it as another type throws ERegistryException. A store that fails to parse makes each
 * call shown throw, and the file is left as it was.
 */
#include "platform/os/TRegistry.h"

#include "platform/os/TSandboxMachine.h"

#include <gtest/gtest.h>

namespace {

class TRegistryTest : public ::testing::Test {
protected:
    TSandboxMachine machine{"C"};
};

TEST_F(TRegistryTest, KeepsTypedValuesInAReadableFile) {
    {
        // The file is read only after this TRegistry has gone out of scope.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Control Panel\\Keyboard", true));
        reg.WriteString("KeyboardDelay", "1");
        reg.WriteString("ConfigFile", "C:\\Program Files\\Engine\\IDAPI32.CFG");
        reg.WriteString("Odd \"name\"", "a\\b \"q\"\nline2");
        reg.WriteInteger("NoDriveAutoRun", 120);
        reg.WriteInteger("Negative", -2);
        reg.WriteBinaryData("Blob", "\x00\xff\x10", 3);
    }
    std::string file = machine.ReadFile("C/registry.reg");
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Control Panel\\Keyboard]\n"), std::string::npos)
        << file;
    EXPECT_NE(file.find("\"KeyboardDelay\"=\"1\"\n"), std::string::npos) << file;
    // Integers are stored as dword with 8 hex digits: 120 is 0x78.
    EXPECT_NE(file.find("\"NoDriveAutoRun\"=dword:00000078\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Blob\"=hex:00,ff,10\n"), std::string::npos) << file;

    TRegistry reg;
    // The leading backslash opens from the root, and the differing case still finds the key.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\CONTROL PANEL\\keyboard"));
    EXPECT_EQ(reg.ReadString("keyboarddelay"), "1");
    // Longer than a string's inline room: read from a store that must still exist.
    EXPECT_EQ(reg.ReadString("ConfigFile"), "C:\\Program Files\\Engine\\IDAPI32.CFG");
    EXPECT_EQ(reg.ReadString("ODD \"NAME\""), "a\\b \"q\"\nline2");
    EXPECT_EQ(reg.ReadInteger("NoDriveAutoRun"), 120);
    EXPECT_EQ(reg.ReadInteger("Negative"), -2);
    EXPECT_EQ(reg.ReadBinaryData("Blob"), std::string("\x00\xff\x10", 3));
    EXPECT_EQ(reg.GetDataType("NoDriveAutoRun"), TRegDataType::rdInteger);
    EXPECT_EQ(reg.GetDataType("Missing"), TRegDataType::rdUnknown);
    // The key was opened read-only, so the write throws and the stored value stays "1".
    EXPECT_THROW(reg.WriteString("KeyboardDelay", "2"), ERegistryException);
    EXPECT_EQ(reg.ReadString("KeyboardDelay"), "1");
}

TEST_F(TRegistryTest, ReadsFollowTheStoredType) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Keyboard", true));
    reg.WriteInteger("KeyboardDelay", 1);
    // A missing value reads as an empty string, but a missing integer throws (below).
    EXPECT_EQ(reg.ReadString("Missing"), "");
    try {
        reg.ReadString("KeyboardDelay");
        ADD_FAILURE();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'KeyboardDelay'");
    }
    EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
    EXPECT_THROW(reg.ReadBinaryData("KeyboardDelay"), ERegistryException);
    EXPECT_TRUE(reg.DeleteValue("keyboarddelay"));
    EXPECT_FALSE(reg.ValueExists("KeyboardDelay"));
    EXPECT_FALSE(reg.DeleteValue("KeyboardDelay"));
}

TEST_F(TRegistryTest, OpensCreatesListsAndDeletesKeys) {
    TRegistry reg;
    // With false, OpenKey does not create a missing key and returns false.
    EXPECT_FALSE(
        reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", false));
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_THROW(reg.ReadString("x"), ERegistryException); // no key open
    ASSERT_TRUE(reg.OpenKey("Software", true));
    // Without a leading backslash the path is joined to the open key, as CurrentPath shows.
    ASSERT_TRUE(reg.OpenKey("Borland\\Database Engine", true)); // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), "Software\\Borland\\Database Engine");
    reg.WriteString("DLLPATH", "c:\\bde");
    EXPECT_TRUE(reg.CreateKey("\\Software\\Borland\\BLW32"));
    ASSERT_TRUE(reg.OpenKey("\\software\\BORLAND", false));
    // Subkeys are listed in name order, not in the order they were made.
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"BLW32", "Database Engine"}));
    TRegKeyInfo info;
    ASSERT_TRUE(reg.GetKeyInfo(info));
    EXPECT_EQ(info.NumSubKeys, 2);
    EXPECT_EQ(info.NumValues, 0);

    // HKEY_LOCAL_MACHINE is a separate tree, so the keys made under the current user are not found
    // there.
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.KeyExists("\\Software\\Borland"));
    reg.SetRootKey(HKEY_CURRENT_USER);
    // Deleting a key removes its subkeys too, while its parent stays; a second delete finds
    // nothing and returns false.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Borland"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Borland\\Database Engine"));
    EXPECT_TRUE(reg.KeyExists("\\Software"));
    EXPECT_FALSE(reg.DeleteKey("\\Software\\Borland"));
}

TEST_F(TRegistryTest, ACorruptStoreIsReportedAndLeftAlone) {
    const std::string corrupt = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel]\n\"a\"=dword:12\n";
    machine.MakeFile("C/registry.reg", corrupt);
    TRegistry reg;
    try {
        reg.OpenKey("Control Panel", true);
        ADD_FAILURE();
    } catch (const ERegistryException& e) {
        EXPECT_NE(e.Message().find("line 4: a dword needs 8 hexadecimal digits"), std::string::npos)
            << e.Message();
    }
    EXPECT_THROW(reg.CreateKey("Other"), ERegistryException);
    EXPECT_EQ(machine.ReadFile("C/registry.reg"), corrupt);

    // A value line before any key header is refused, and so is an unknown root.
    machine.MakeFile("C/registry.reg", "\"a\"=\"b\"\n");
    EXPECT_THROW(reg.KeyExists("x"), ERegistryException);
    machine.MakeFile("C/registry.reg", "[HKEY_NOWHERE\\x]\n");
    EXPECT_THROW(reg.KeyExists("x"), ERegistryException);
}

} // namespace
