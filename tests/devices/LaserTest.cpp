#include "devices/TLaserComm.h"
#include "devices/TScanLaserCom.h"
#include "platform/os/TMachineConfig.h"
#include "tests/devices/DevicesFixture.h"
#include "tools/gpssim/TPtyMaster.h"

#include <string>
#include <vector>

namespace {

class Altimeter : public DevicesTest {
protected:
    Altimeter() { laser.ExternalInput = &input; }

    bool ReadWith(const std::string& text) {
        input += text;
        return laser.ReadAValidAlti();
    }

    TLaserComm laser{nullptr};
    std::string input;
};

} // namespace

TEST_F(Altimeter, ReadsTheLastCompleteValue) {
    EXPECT_TRUE(ReadWith("01234.56 \r"));
    EXPECT_FLOAT_EQ(laser.Altitude, 1234.56f);
    EXPECT_FALSE(laser.NoReturn);

    // More text without a new carriage return reports the same value again.
    EXPECT_TRUE(ReadWith("0"));
    EXPECT_FLOAT_EQ(laser.Altitude, 1234.56f);

    // No return: flagged, the height stays.
    EXPECT_FALSE(ReadWith("0099.99 \r99999.99 \r"));
    EXPECT_TRUE(laser.NoReturn);
    EXPECT_FLOAT_EQ(laser.Altitude, 1234.56f);

    // 10000 m or more is read but not valid.
    EXPECT_FALSE(ReadWith("12345.67 \r"));
    EXPECT_FLOAT_EQ(laser.Altitude, 12345.67f);
    EXPECT_FALSE(laser.NoReturn);

    // Several lines at once: the last one counts.
    EXPECT_TRUE(ReadWith("\n00001.00 \r\n00002.50 \r"));
    EXPECT_FLOAT_EQ(laser.Altitude, 2.5f);

    // No new text: nothing to report.
    EXPECT_FALSE(laser.ReadAValidAlti());
}

TEST_F(Altimeter, GarbledOrShortLinesAreNotValues) {
    EXPECT_FALSE(ReadWith("1234 \r")); // shorter than a value at the buffer's start
    EXPECT_FALSE(ReadWith("012X4.56 \r"));
    EXPECT_TRUE(DebugSaid("Bad laser string: 012X4.56"));
    EXPECT_FLOAT_EQ(laser.Altitude, 0.0f);
    // The garbled value does not block the next good one.
    EXPECT_TRUE(ReadWith("00042.00 \r"));
    EXPECT_FLOAT_EQ(laser.Altitude, 42.0f);
}

TEST_F(Altimeter, ExternalInputIsTakenAHundredCharactersAtATime) {
    input = std::string(250, ' ');
    std::vector<int32_t> counts;
    for (int i = 0; i < 4; ++i) {
        laser.ReadAValidAlti();
        counts.push_back(laser.LastCount());
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{100, 100, 50, 0}));
    EXPECT_TRUE(input.empty());
}

TEST_F(Altimeter, ReadsItsSerialPort) {
    TPtyMaster far;
    TLaserComm port(nullptr);
    int failures = 0;
    port.OnOpenFailed = [&](TObject*) { ++failures; };
    port.SetPort(3); // not mapped yet
    EXPECT_FALSE(port.OpenPortAndPurge());
    EXPECT_EQ(failures, 1);

    TMachineConfig config = sandbox.Config();
    config.Set("COM3", far.SlavePath());
    TMachineConfig::SetCurrent(config);
    ASSERT_TRUE(port.OpenPortAndPurge());
    EXPECT_EQ(far.LinkBaud(), 9600u);
    far.Write("00321.50 \r");
    ASSERT_TRUE(WaitReadable(port));
    EXPECT_TRUE(port.ReadAValidAlti());
    EXPECT_FLOAT_EQ(port.Altitude, 321.5f);

    // In simulator mode the port is left alone.
    globals->SimulatorMode = true;
    TLaserComm simulated(nullptr);
    simulated.SetPort(4);
    EXPECT_TRUE(simulated.OpenPortAndPurge());
    EXPECT_FALSE(simulated.IsOpened);
}

TEST_F(DevicesTest, ScanningLaserLinesFillTheScanRecord) {
    TScanLaserCom link(nullptr);
    EXPECT_EQ(link.Port(), 3);
    EXPECT_EQ(link.BaudRate(), br38400);
    std::string input;
    link.ExternalInput = &input;
    link.StartReceiver();
    std::vector<std::vector<double>> seen;
    link.Decoder()->AddHandler(TScanLaserDecoding::ScanLine, [&](TObject* sender) {
        EXPECT_EQ(sender, link.Decoder());
        const double* v = link.Decoder()->ScanRecord.ScanValues;
        seen.push_back({v[0], v[1], v[2], v[3], v[4]});
    });

    input = "#SCANLINE,1.5,2.5,3.5,4.5,5.5*4F\r\n"
            "#SCANLINE,7,8,9*12\r\n" // a short line: the checksum is no value
            "#SCANLINE,10,20,30,40,50\r\n"
            "$GPGGA,ignored,by,this,link\r\n";
    link.Poll();
    EXPECT_EQ(seen, (std::vector<std::vector<double>>{
                        {1.5, 2.5, 3.5, 4.5, 5.5}, {7, 8, 9, 4.5, 5.5}, {10, 20, 30, 40, 50}}));
    EXPECT_EQ(link.Decoder()->ScanRecord.Time, 0.0);
}
