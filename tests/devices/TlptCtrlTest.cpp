#include "devices/TlptCtrl.h"

#include "devices/TPortThread.h"
#include "platform/os/TMachineConfig.h"
#include "platform/portio/TPortScript.h"
#include "tests/devices/DevicesFixture.h"
#include "tests/devices/SwitchPresses.h"
#include "tests/platform/os/Eventually.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace switchtest;

namespace {

constexpr uint8_t SprayBit = 1 << 5; // port A; high: spray on
constexpr uint8_t SpareBit = 1 << 7; // port A; high: spare on

class ParallelKeys : public DevicesTest {
protected:
    // The inputs at rest plus `pressed`, with the spray switch and spare input given.
    void Inputs(TPress pressed, bool sprayOn = true, bool spareOn = true) {
        uint8_t a = static_cast<uint8_t>(0xFF & ~pressed.A);
        if (!sprayOn)
            a = static_cast<uint8_t>(a & ~SprayBit);
        if (!spareOn)
            a = static_cast<uint8_t>(a & ~SpareBit);
        ports->SetRegister(TlptCtrl::PortA, a);
        ports->SetRegister(TlptCtrl::PortB, static_cast<uint8_t>(0xFF & ~pressed.B));
    }

    // A component on the newer layout, enabled, polled once at rest.
    void MakeEnabled() {
        lpt.SetportEnabled(true);
        lpt.onStickStateChange = [this](TObject* sender) {
            EXPECT_EQ(sender, &lpt);
            ++stickEvents;
        };
        Inputs(None);
        lpt.checkport();
        lpt.SetTriggerEvents(0);
        stickEvents = 0;
    }

    TlptCtrl lpt{nullptr, TLptLayout::New};
    int stickEvents = 0;
};

} // namespace

TEST_F(ParallelKeys, CreationWritesTheDataByteOnlyOnTheNewLayout) {
    using W = TFakePortIO::TWrite;
    const int64_t now = clock.Milliseconds();
    std::vector<W> keyWrites; // the GPS clock has set up its own ports too
    for (const W& w : ports->Writes()) {
        if (w.Port >= TlptCtrl::PortA && w.Port <= TlptCtrl::PortC)
            keyWrites.push_back(w);
    }
    EXPECT_EQ(keyWrites, (std::vector<W>{{now, 0x78, 0x1A}, {now, 0x79, 0x59}, {now, 0x7A, 0x01}}));
    ports->ClearWrites();
    lpt.WriteData(0x80);
    EXPECT_EQ(ports->Writes(),
              (std::vector<W>{{now, 0x78, 0x00}, {now, 0x79, 0x00}, {now, 0x7A, 0x01}}));

    ports->ClearWrites();
    TlptCtrl old(nullptr, TLptLayout::Old);
    EXPECT_TRUE(ports->Writes().empty()); // the port is still disabled
    EXPECT_EQ(old.LptPort(), TLpt::Lpt2);
    EXPECT_EQ(old.PortAdress(), 0x278);
}

TEST_F(ParallelKeys, StickAndButtonsDecodeFromThePortBits) {
    MakeEnabled();
    struct TCase {
        const char* name;
        TPress pressed;
        int position;
        bool fire;
        bool window;
        bool event;
    };
    const TCase cases[] = {
        {"at rest", None, 0, false, false, false},
        {"up and left", Up | Left, 1, false, false, true},
        {"up", Up, 2, false, false, true},
        {"down and right", Down | Right, 8, false, false, true},
        {"left and right", Left | Right, 9, false, false, true},
        {"up and down", Up | Down, 9, false, false, true},
        {"fire", Fire, 0, true, false, true},
        {"fire held off centre", Fire | Left, 4, true, false, true},
        {"window with the stick centred", Window, 0, false, true, true},
        {"window with the stick off centre", Window | Right, 5, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs(None);
        lpt.checkport();
        stickEvents = 0;
        Inputs(c.pressed);
        lpt.checkport();
        EXPECT_EQ(lpt.StickPosition(), c.position);
        EXPECT_EQ(lpt.firebutton(), c.fire);
        EXPECT_EQ(lpt.WindowButton(), c.window);
        EXPECT_EQ(stickEvents, c.event ? 1 : 0);
    }
    EXPECT_STREQ(TlptCtrl::StickPositionName(1), "Upper Left");
    EXPECT_STREQ(TlptCtrl::StickPositionName(9), "Bad Button");

    // With only the fire button decoded the stick always reads "Middle".
    lpt.DetectFireButtonOnly = true;
    Inputs(Up | Left | Window);
    lpt.checkport();
    EXPECT_EQ(lpt.StickPosition(), 0);
    EXPECT_FALSE(lpt.WindowButton());
    Inputs(Up | Left | Fire);
    lpt.checkport();
    EXPECT_EQ(lpt.StickPosition(), 0);
    EXPECT_TRUE(lpt.firebutton());
}

TEST_F(ParallelKeys, SprayAndSpareEdgesLatchUntilTheCockpitClearsThem) {
    MakeEnabled();
    // Spray off then on again before the cockpit looks: only the last edge stays.
    Inputs(None, false);
    lpt.checkport();
    EXPECT_EQ(lpt.TriggerEvents(), TlptCtrl::teSprayOff);
    Inputs(None, true);
    lpt.checkport();
    EXPECT_EQ(lpt.TriggerEvents(), TlptCtrl::teSprayOn);

    // The spare input's edges sit beside the spray's.
    Inputs(None, true, false);
    lpt.checkport();
    EXPECT_EQ(lpt.TriggerEvents(), TlptCtrl::teSprayOn | TlptCtrl::teSpareOff);
    EXPECT_FALSE(lpt.Spare1IsOn());

    // The cockpit clears what it handled; a poll without a change keeps the rest.
    lpt.SetTriggerEvents(TlptCtrl::teSpareOff);
    lpt.checkport();
    EXPECT_EQ(lpt.TriggerEvents(), TlptCtrl::teSpareOff);

    // Inverted spray logic reports the opposite edge.
    lpt.SprayLogicIsInverted = true;
    Inputs(None, false, false);
    lpt.checkport();
    EXPECT_EQ(lpt.TriggerEvents(), TlptCtrl::teSpareOff | TlptCtrl::teSprayOn);
    EXPECT_FALSE(lpt.SprayIsOn());
}

TEST_F(ParallelKeys, ADisabledOrUnselectedPortIsNeverTouched) {
    // Disabled: nothing changes, not even the latched edges.
    Inputs(Up | Fire, false, false);
    lpt.checkport();
    EXPECT_EQ(lpt.TriggerEvents(), 0);
    EXPECT_TRUE(lpt.SprayIsOn());
    EXPECT_FALSE(lpt.firebutton());

    // Lpt3 can never be selected; None stops all access.
    TlptCtrl old(nullptr, TLptLayout::Old);
    old.SetLptPort(TLpt::Lpt1);
    old.SetLptPort(TLpt::Lpt3);
    EXPECT_EQ(old.LptPort(), TLpt::Lpt1);
    EXPECT_EQ(old.PortAdress(), 0x378);
    old.SetportEnabled(true);
    ports->ClearWrites();
    old.checkport();
    EXPECT_FALSE(ports->Writes().empty()); // the control lines were pulsed
    old.SetLptPort(TLpt::None);
    EXPECT_EQ(old.PortAdress(), 0);
    ports->ClearWrites();
    old.checkport();
    old.WriteData(0x55);
    EXPECT_EQ(old.GetStatus(), 0);
    EXPECT_TRUE(ports->Writes().empty());
}

TEST_F(ParallelKeys, TheOldLayoutReadsThePrinterPortRegisters) {
    TlptCtrl old(nullptr, TLptLayout::Old);
    old.SetLptPort(TLpt::Lpt1);
    old.SetportEnabled(true);
    int events = 0;
    old.onStickStateChange = [&](TObject*) { ++events; };
    // Status register: stick bits low when pushed; spray switch bit high = off.
    ports->SetRegister(0x379, 0x78 & ~64); // left pushed, spray on
    ports->ClearWrites();
    old.checkport();
    EXPECT_EQ(old.StickPosition(), 4);
    EXPECT_EQ(events, 1);
    // The control lines are pulsed before the control register is read.
    const std::vector<TFakePortIO::TWrite> writes = ports->Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Port, 0x37A);
    EXPECT_EQ(writes[0].Value, 0xFB);
    EXPECT_EQ(writes[1].Value, 0x04);
    EXPECT_EQ(old.GetCtrl(), 0x04);

    ports->SetRegister(0x379, 0x78 | 128); // released, spray off
    old.checkport();
    EXPECT_EQ(old.StickPosition(), 0);
    EXPECT_FALSE(old.SprayIsOn());
    EXPECT_EQ(old.TriggerEvents() & (TlptCtrl::teSprayOff | TlptCtrl::teSprayOn),
              TlptCtrl::teSprayOff);
}

TEST_F(ParallelKeys, KeyboardModeTakesOnlySprayAndSpareFromThePort) {
    MakeEnabled();
    lpt.SetUsingKeyboardForButtons(true);
    EXPECT_TRUE(DebugSaid("Setting Using Keyboard"));
    EXPECT_EQ(lpt.SpareMask(), 8);
    EXPECT_EQ(lpt.OnePPSMask, 64);
    // The spare input now reads from the status byte, which has it for a low
    // port bit: the high bit that meant "on" before now means "off". (Its status
    // bit is the one stick-down also sets, so the stick is held down here.)
    Inputs(Up | Down | Fire, true, true);
    lpt.checkport();
    EXPECT_EQ(stickEvents, 0);
    EXPECT_EQ(lpt.StickPosition(), 0);
    EXPECT_FALSE(lpt.firebutton());
    EXPECT_FALSE(lpt.Spare1IsOn());
    EXPECT_EQ(lpt.TriggerEvents(), TlptCtrl::teSpareOff);
}

TEST_F(ParallelKeys, APortFailureIsRaisedWithThePlaceOfEachLevel) {
    MakeEnabled();
    TWinIo::Instance().Shutdown();
    try {
        lpt.checkport();
        FAIL() << "no error";
    } catch (const ELPTPortError& e) {
        EXPECT_NE(e.Message().find("0x78"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(":GetPortIsChangedNew:checkport"), std::string::npos)
            << e.Message();
    }
    // The poll is not left blocked by the failure.
    TWinIo::Instance().Initialize();
    Inputs(Fire);
    lpt.checkport();
    EXPECT_TRUE(lpt.firebutton());
}

TEST_F(ParallelKeys, TheLayoutFollowsSimulatorModeAndTheWindowsVersion) {
    struct TCase {
        const char* version;
        bool simulator;
        TLptLayout layout;
    };
    const TCase cases[] = {{"7", false, TLptLayout::New},
                           {"2", false, TLptLayout::Old},
                           {"5", false, TLptLayout::Old},
                           {"7", true, TLptLayout::Old}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.simulator ? " simulator" : ""));
        TMachineConfig config = sandbox.Config();
        config.Set("WINDOWS_VERSION_CODE", c.version);
        TMachineConfig::SetCurrent(config);
        globals->SimulatorMode = c.simulator;
        EXPECT_EQ(TlptCtrl::LayoutOfMachine(), c.layout);
    }
}

// ---------------------------------------------------------------- polling thread

TEST_F(ParallelKeys, ThePollingThreadReadsScriptedKeysEveryTenMilliseconds) {
    MakeEnabled();
    // The stick goes left 25 ms from now and back 60 ms from now.
    ports->Load(TPortScript::Parse("at 25 bit 0x78 2 0\nat 60 bit 0x78 2 1\n", "test"));
    std::vector<int> positions; // written by the polling thread
    std::atomic<int> ticks{0};
    lpt.onStickStateChange = [&](TObject*) { positions.push_back(lpt.StickPosition()); };
    TPortThread thread;
    thread.OnTick = [&] {
        lpt.checkport();
        ++ticks;
    };
    thread.Start();
    for (int tick = 1; tick <= 7; ++tick) {
        clock.WaitForTimedWaiters(1);
        clock.Advance(TPortThread::PeriodMs);
        ASSERT_TRUE(Eventually([&] { return ticks == tick; }));
        if (tick == 2) {
            EXPECT_TRUE(positions.empty()); // 20 ms: not yet pushed
        }
    }
    thread.Stop();
    thread.WaitFor();
    EXPECT_EQ(positions, (std::vector<int>{4, 0}));
}

TEST_F(ParallelKeys, ThePollingThreadReportsOurFailuresAndGoesOn) {
    std::atomic<int> ticks{0};
    std::atomic<int> errors{0};
    TPortThread thread;
    thread.OnTick = [&] {
        if (++ticks == 1)
            throw ELPTPortError("no port");
    };
    thread.OnError = [&](TObject* sender, const Exception& e) {
        EXPECT_EQ(sender, nullptr);
        EXPECT_EQ(e.Message(), "no port");
        ++errors;
    };
    thread.Start();
    for (int tick = 1; tick <= 2; ++tick) {
        clock.WaitForTimedWaiters(1);
        clock.Advance(TPortThread::PeriodMs);
        ASSERT_TRUE(Eventually([&] { return ticks == tick; }));
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(thread.LastError(), "no port");
    thread.Stop();
    thread.WaitFor();
    EXPECT_EQ(ticks, 2);

    // A foreign exception is not ours to swallow: it ends the thread.
    TPortThread failing;
    failing.OnTick = [] { throw std::runtime_error("bad"); };
    failing.Start();
    clock.WaitForTimedWaiters(1);
    clock.Advance(TPortThread::PeriodMs);
    failing.WaitFor();
    EXPECT_TRUE(failing.FatalException() != nullptr);
}
