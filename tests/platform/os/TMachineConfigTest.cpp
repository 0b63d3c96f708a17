/*
 * Tests TMachineConfig, which reads KEY=VALUE lines into drive folders, device settings and the
 * system-actions mode. FromText parses text, taking a file name used in error messages and a base
 * folder that relative drive folders are joined to. ApplyDrives overlays a semicolon-separated
 * drive list, and Load reads the file named by SKYROW_CONFIG, then applies SKYROW_DRIVES on top.
 * Every rejection is an EMachineConfigError whose message names the source and, for file lines,
 * the line number.
 */
#include "platform/os/TMachineConfig.h"

#include "tests/platform/paradox/PxTestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(TMachineConfig, ReadsDrivesDevicesAndSettings) {
    // Comment and blank lines are skipped, spaces around "=" are trimmed, CRLF endings and any key
    // case are accepted, trailing slashes are dropped, "card" is joined to "/opt/skyrow", and a
    // value is split at its first "=" only, so the password keeps "a=b".
    auto config = TMachineConfig::FromText("# the test machine\n"
                                           "\n"
                                           "c = /srv/c/\n"
                                           "D=card\r\n"
                                           "COM1=/dev/ttyUSB0\n"
                                           "LPT2=ioperm\n"
                                           "JOY1=/tmp/stick.txt\n"
                                           "system_actions=Real\n"
                                           "DATASAFE_PASSWORD=a=b\n",
                                           "drives.conf", "/opt/skyrow");
    EXPECT_EQ(config.DriveFolder('C'), "/srv/c");
    EXPECT_EQ(config.DriveFolder('d'), "/opt/skyrow/card");
    EXPECT_EQ(config.DriveFolder('E'), std::nullopt);
    // Drives lists the mapped letters in upper case, C before D.
    EXPECT_EQ(config.Drives(), (std::vector<char>{'C', 'D'}));
    EXPECT_EQ(config.Value("com1"), "/dev/ttyUSB0");
    EXPECT_EQ(config.Value("LPT2"), "ioperm");
    EXPECT_EQ(config.Value("JOY1"), "/tmp/stick.txt");
    EXPECT_EQ(config.Value("DATASAFE_PASSWORD"), "a=b");
    EXPECT_TRUE(config.RealSystemActions());
    // A config with no SYSTEM_ACTIONS line only records.
    EXPECT_FALSE(TMachineConfig().RealSystemActions());
}

TEST(TMachineConfig, MalformedLinesNameTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"C=/c\nno equals sign\n", "drives.conf line 2: expected KEY=VALUE"},
        {"C=/c\nC=/other\n", "drives.conf line 2: C is already set at drives.conf line 1"},
        {"1X=/c\n", "drives.conf line 1: \"1X\" is not a key"},
        {"D=relative/folder\n",
         "drives.conf line 1: the folder of drive D must be an absolute path"},
        {"E=\n", "drives.conf line 1: drive E has no folder"},
        {"\nCOM3=\n", "drives.conf line 2: COM3 has no device"},
        {"SYSTEM_ACTIONS=sometimes\n",
         "drives.conf line 1: SYSTEM_ACTIONS must be \"record\" or \"real\""},
    };
    for (const auto& c : cases) {
        try {
            TMachineConfig::FromText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EMachineConfigError& e) {
            EXPECT_NE(e.Message().find(c.expected), std::string::npos) << e.Message();
        }
    }
}

TEST(TMachineConfig, DriveListOverridesAndRejectsMalformedEntries) {
    auto config = TMachineConfig::FromText("C=/from/file\nD=/card\n");
    // Entries are separated by ";", spaces and a trailing ";" are allowed; C is replaced, E is
    // added, and D from the text stays.
    config.ApplyDrives("C=/srv/c; E=/media/stick/;");
    EXPECT_EQ(config.DriveFolder('C'), "/srv/c");
    EXPECT_EQ(config.DriveFolder('D'), "/card");
    EXPECT_EQ(config.DriveFolder('E'), "/media/stick");

    // Each is rejected: no "=", a two-letter drive, a relative folder, a key that is not a drive,
    // and an empty key.
    for (const char* bad : {"C/srv/c", "CD=/x", "C=relative", "C=/c;COM1=/dev/ttyS0", "=/x"}) {
        try {
            TMachineConfig().ApplyDrives(bad);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const EMachineConfigError& e) {
            EXPECT_NE(e.Message().find("SKYROW_DRIVES entry"), std::string::npos) << e.Message();
        }
    }
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied before setenv replaces it, so the destructor can put it back, or
    // unset the variable if there was none; name_ points at the caller's string, which must
    // outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(TMachineConfig, LoadsTheNamedFileThenTheDriveList) {
    const PxTestFolder scratch;
    const std::filesystem::path folder = scratch.Path();
    // "C=c" is relative, and Load resolves it against the folder of the config file.
    std::ofstream(folder / "drives.conf") << "C=c\nD=/media/card\nCOM2=/dev/ttyS1\n";
    {
        ScopedEnv config("SKYROW_CONFIG", (folder / "drives.conf").c_str());
        ScopedEnv drives("SKYROW_DRIVES", "D=/srv/d");
        auto loaded = TMachineConfig::Load();
        EXPECT_EQ(loaded.DriveFolder('C'), (folder / "c").string());
        // SKYROW_DRIVES is applied after the file, so its D replaces the file's.
        EXPECT_EQ(loaded.DriveFolder('D'), "/srv/d");
        EXPECT_EQ(loaded.Value("COM2"), "/dev/ttyS1");
    }
    {
        ScopedEnv config("SKYROW_CONFIG", (folder / "missing.conf").c_str());
        EXPECT_THROW(TMachineConfig::Load(), EMachineConfigError);
    }
    {
        ScopedEnv config("SKYROW_CONFIG", (folder / "drives.conf").c_str());
        // A malformed drive list makes Load fail even though the file itself is valid.
        ScopedEnv drives("SKYROW_DRIVES", "C:/srv/c");
        EXPECT_THROW(TMachineConfig::Load(), EMachineConfigError);
    }
}

} // namespace
