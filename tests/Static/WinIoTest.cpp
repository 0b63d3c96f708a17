/*
 * Tests of the port layer behind TWinIo: port reads and writes fail until a port backend is both
 * loaded and initialised, multi-byte access is split into single-byte accesses on consecutive
 * ports, and the sandboxed machine's configuration decides whether loading succeeds.
 */
#include "Static/ELPTPortError.h"
#include "Static/TWinIo.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/portio/TFakePortIO.h"

#include <gtest/gtest.h>

namespace {

struct WinIoTest : ::testing::Test {
    // Unloading the shared instance after each test keeps one test's loaded backend from serving
    // the next.
    ~WinIoTest() override { TWinIo::Instance().Unload(); }
};

TEST_F(WinIoTest, NothingReachesAPortBeforeTheDriverIsReady) {
    uint32_t value = 7;
    EXPECT_FALSE(GetPortVal(0x379, value, 1));
    EXPECT_FALSE(SetPortVal(0x378, 1, 1));
    try {
        InitializeWinIoOrRaise();
        FAIL() << "an unloaded driver must refuse";
    } catch (const ELPTPortError& e) {
        EXPECT_STREQ(e.what(), "WINIO could not be loaded");
    }

    auto fake = std::make_shared<TFakePortIO>();
    TWinIo::Instance().LoadWith(fake);
    EXPECT_TRUE(WinIoLoaded());
    // Loading alone is not enough: writes fail until InitializeWinIo has run.
    EXPECT_FALSE(SetPortVal(0x378, 1, 1)) << "loaded but not initialised";
    EXPECT_NO_THROW(InitializeWinIoOrRaise());
    ShutdownWinIo();
    EXPECT_FALSE(GetPortVal(0x379, value, 1));
}

TEST_F(WinIoTest, WordAndDoubleWordAccessSpansConsecutivePorts) {
    auto fake = std::make_shared<TFakePortIO>();
    TWinIo::Instance().LoadWith(fake);
    ASSERT_TRUE(InitializeWinIo());
    // A 4-byte write goes out low byte first, one port each: 0x1A to 0x98 up to 0x01 to 0x9B, so 2
    // bytes read from 0x99 give 0x593A.
    ASSERT_TRUE(SetPortVal(0x98, 0x01593A1A, 4));
    uint32_t value = 0;
    ASSERT_TRUE(GetPortVal(0x99, value, 2));
    EXPECT_EQ(value, 0x593Au);
    // Only the sizes 1, 2 and 4 are accepted.
    EXPECT_FALSE(GetPortVal(0x99, value, 3));
    const auto writes = fake->Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].Port, 0x98);
    EXPECT_EQ(writes[0].Value, 0x1A);
    EXPECT_EQ(writes[3].Port, 0x9B);
}

TEST_F(WinIoTest, TheMachineConfigurationDecidesWhatServesThePorts) {
    {
        TSandboxMachine machine("C");
        LoadWinIo();
        ASSERT_TRUE(WinIoLoaded()) << TWinIo::Instance().LoadError();
        ASSERT_TRUE(InitializeWinIo());
        EXPECT_TRUE(SetPortVal(0x98, 26, 1)); // recorded by the register file only
    }
    UnloadWinIo();
    // A drive map naming a missing LPT2 device makes loading fail, and the load error names that
    // device.
    TSandboxMachine broken("C", "LPT2=/nonexistent/parport9");
    LoadWinIo();
    EXPECT_FALSE(WinIoLoaded());
    EXPECT_NE(TWinIo::Instance().LoadError().find("parport9"), std::string::npos)
        << TWinIo::Instance().LoadError();
}

} // namespace
