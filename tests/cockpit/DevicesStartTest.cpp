// The instrument devices at start-up: a device that cannot be reached is
// switched off and the cockpit goes on without it.

#include "CockpitFixture.h"
#include "core/TCoordConvert.h"
#include "devices/TDataPipe.h"
#include "devices/TLaserComm.h"
#include "display/TNavInstruments.h"
#include "platform/gui/TLabel.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class DevicesStart : public CockpitTest {
protected:
    // The program drive is set to 'd', so the simulator-mode laser below looks for its recording
    // under the sandbox's D folder.
    DevicesStart() { form->ProgramDrive = 'd'; }
};

TEST_F(DevicesStart, TheCompassIsTriedOnItsPortThenPortTwoWhateverTheSetting) {
    // The compass starts switched off with port 4 configured. The error log shows COM4 tried first
    // and then COM2. With neither port mapped, the compass stays off, its label reads NO Compass
    // and compass calibration is cleared.
    BagConstants().COMPASS_IS_ENABLED = false;
    BagConstants().COMPASS_COMPORT = 4;
    form->Instruments = std::make_unique<TNavInstruments>(form.get());
    form->Instruments->Converter->CompassCalibrationEnabled = true;
    form->StartCompass(); // no serial port is mapped on this machine
    EXPECT_FALSE(BagConstants().COMPASS_IS_ENABLED);
    EXPECT_EQ(form->LabelCompass->Caption(), "NO Compass");
    EXPECT_FALSE(form->Instruments->Converter->CompassCalibrationEnabled);
    std::vector<std::string> tried;
    // Each "is not mapped" line begins with the port name, so its first four characters give the
    // order in which the ports were tried.
    for (const std::string& line : ErrorLogLines())
        if (line.find("is not mapped") != std::string::npos)
            tried.push_back(line.substr(0, 4));
    EXPECT_EQ(tried, (std::vector<std::string>{"COM4", "COM2"}));
}

TEST_F(DevicesStart, InSimulatorModeTheAltitudeLaserPlaysItsRecordingOrGoesOff) {
    globals->SimulatorMode = true;
    form->StartAltitudeLaser();
    // With no recording present, no laser object is made and the altitude-hold setting is switched
    // off.
    EXPECT_EQ(form->AltitudeLaser, nullptr) << "no recording on the program drive";
    EXPECT_FALSE(form->Settings.LASER_ALTI_HOLD_ENABLED);

    sandbox.MakeFile("D/kests_ag/Ag Laser Data.txt", "  123.45\r\n  123.50\r\n");
    form->Settings.LASER_ALTI_HOLD_ENABLED = true;
    form->StartAltitudeLaser();
    ASSERT_NE(form->AltitudeLaser, nullptr);
    ASSERT_NE(form->LaserReplay, nullptr);
    // The laser reads the replay's output buffer in place of a serial port.
    EXPECT_EQ(form->AltitudeLaser->ExternalInput, &form->LaserReplay->OutputBuffer);
    EXPECT_TRUE(form->LaserReplay->FileOpen());
}

TEST_F(DevicesStart, APelletControllerSetsTheFlowRateAlsoWhenItsPortFails) {
    form->Settings.FLOWRATE_SELECTED = 100;
    // No COM2 on this machine: the failure is shown for five seconds.
    std::atomic<bool> started{false};
    std::thread start([&] {
        form->StartPelletController();
        started = true;
    });
    while (!started) {
        clock.Advance(500);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    start.join();
    EXPECT_FALSE(form->PelletControllerOn);
    ASSERT_FALSE(Shown.empty());
    EXPECT_NE(Shown.back().find("Flow Control Failed to Open"), std::string::npos);
    // Although the port failed, the selected flow rate of 100 reads 250 afterwards.
    EXPECT_DOUBLE_EQ(form->Settings.FLOWRATE_SELECTED, 250);
}

} // namespace
