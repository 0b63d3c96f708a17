/*
 * Checks the TNovatel4Com link two ways: single ASCII lines fed straight to its decoder, and whole
 * start-ups against the receiver simulator speaking TNovatel4Dialect over a pseudo-terminal. The
 * Novatel4Link fixture counts each BESTPOS or INSPVA handler call as a fix, so a test can tell a
 * stored solution from a line that was only recognised; Feed's result says only whether the line
 * was taken as a reply. Menu commands are collected with Drain as the link writes them out. The
 * Novatel4StartUp fixture points the link at the simulator's slave path, starts it at 9,600 baud
 * and records every BESTPOS position while Fly steps link and simulator on the virtual clock.
 */
#include "devices/TNovatel4Com.h"
#include "tests/devices/ReceiverLinkFixture.h"
#include "tools/gpssim/TNovatel4Dialect.h"
#include "tools/gpssim/TSimText.h"

#include <fstream>

namespace {

// A best position as the cockpit's flight simulator writes it.
std::string SimulatorBestPosition(const std::string& solution, const std::string& week = "2100") {
    // Only the status and position-type pair and the week vary; the other fields are fixed, so
    // later checks can expect latitude 49.21, undulation -16.2712, 0.5 deviations, 8 satellites
    // and EF as the last field whatever the status was.
    return NovatelLine("BESTPOS,COM1,0,31.0,FINESTEERING," + week +
                       ",345600.000,00040000,5615,1541;" + solution +
                       ",49.21000000,-122.69000000,150.0000,-16.2712,WGS84,0.5,0.5,0.5,\"AAAA\","
                       "1.000,0.000,8,8,8,8,0,01,0,EF");
}

// The north and east velocities and the azimuth are written with four decimals; the up velocity is
// fixed at 0.5, which comes back as VerticalSpeed.
std::string InsLine(double north, double east, double azimuth) {
    return NovatelLine("INSPVAA,COM1,0,31.5,FINESTEERING,2100,345600.000,00000000,54e2,1541;2100,"
                       "345600.000,49.2,-122.7,150.0," +
                       TSimText::Fixed(north, 4) + "," + TSimText::Fixed(east, 4) +
                       ",0.5,0.0,0.0," + TSimText::Fixed(azimuth, 4) + ",INS_SOLUTION_GOOD");
}

class Novatel4Link : public ReceiverLinkTest {
protected:
    // CreateDecoders runs first because the handlers are attached through Decoder().
    Novatel4Link() {
        link.CreateDecoders();
        // Both BESTPOS and INSPVA count as a fix, so fixes stays unchanged when a line is
        // recognised but its CRC fails.
        link.Decoder()->AddHandler(n4BestPos, [this](TObject*) { ++fixes; });
        link.Decoder()->AddHandler(n4InsPva, [this](TObject*) { ++fixes; });
    }

    // No port is opened here; lines reach the link only through Feed.
    TNovatel4Com link{nullptr};
    int fixes = 0;
};

TEST_F(Novatel4Link, TheRecordedBestPositionDecodesToItsFields) {
    const std::string path =
        std::string(SKYROW_TESTDATA_DIR) + "/gps/novatel/advancedecoder_bestpos.ASC";
    std::ifstream in(path);
    // The recorded log is optional test data; without it the test is skipped rather than failed.
    if (!in)
        GTEST_SKIP() << "recorded NovAtel log not found at " << path;
    std::string line;
    std::getline(in, line);
    // The recorded file may end its lines with CR LF, but the decoders expect a line without its
    // ending.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();

    ASSERT_TRUE(Feed(link, line));
    ASSERT_EQ(fixes, 1);
    const TReceiverPosition& p = link.Position;
    // #BESTPOSA,SPECIAL,0,72.5,FINESTEERING,2000,202512.000,...;SOL_COMPUTED,SINGLE,
    // 17.44306884140,78.37411522222,649.8119,-76.8000,WGS84,0.9206,1.0236,1.9887,"",
    // 0.000,0.000,34,34,34,34,00,06,39,33
    EXPECT_DOUBLE_EQ(p.PositionTime, 29226 + 2000 * 7 + 202512.0 / 86400);
    EXPECT_DOUBLE_EQ(p.Latitude, 17.44306884140);
    EXPECT_DOUBLE_EQ(p.Longitude, 78.37411522222);
    EXPECT_FLOAT_EQ(p.Height, 649.8119f);
    EXPECT_FLOAT_EQ(p.Undulation, -76.8f);
    EXPECT_FLOAT_EQ(p.LatitudeSD, 0.9206f);
    EXPECT_FLOAT_EQ(p.LongitudeSD, 1.0236f);
    EXPECT_DOUBLE_EQ(p.HeightSD, 1.9887);
    EXPECT_EQ(p.GpsSatellites, 34);
    // The last field of the recorded line, 33, is read as hexadecimal: 0x33.
    EXPECT_EQ(link.SignalsUsed, 0x33);
    EXPECT_EQ(p.Quality, 1) << "a single-point solution";
    EXPECT_EQ(link.Decoder()->SolutionIndex, 0);
    EXPECT_EQ(link.GetPositionTypeText(), "SINGLE");

    // One character changed on the way: the CRC no longer fits and nothing is stored.
    std::string garbled = line;
    // The height 649.8119 becomes 749.8119, so the line's CRC no longer matches.
    garbled[garbled.find("649.8119")] = '7';
    // A latitude no line could carry shows that the garbled line wrote nothing.
    link.Position.Latitude = -100;
    EXPECT_TRUE(Feed(link, garbled)) << "still identified as a reply";
    EXPECT_EQ(fixes, 1);
    EXPECT_EQ(link.Position.Latitude, -100);
}

TEST_F(Novatel4Link, SolutionStatusesAndPositionTypesGiveTheQuality) {
    struct Case {
        std::string Solution;
        int32_t Index;
        uint8_t Quality;
    } cases[] = {{"SOL_COMPUTED,PSRDIFF", 0, 2}, {"SOL_COMPUTED,SINGLE", 0, 1},
                 {"V_H_LIMIT,NONE", 7, 0},       {"INVALID_FIX,NONE", 14, 0},
                 {"SOMETHING_NEW,SINGLE", 1, 0}, {"COLD_START,NONE", 6, 0}};
    // Each case also checks that LastSolutionIndex follows SolutionIndex.
    for (const Case& c : cases) {
        ASSERT_TRUE(Feed(link, SimulatorBestPosition(c.Solution))) << c.Solution;
        EXPECT_EQ(link.Decoder()->SolutionIndex, c.Index) << c.Solution;
        EXPECT_EQ(link.Decoder()->LastSolutionIndex, c.Index) << c.Solution;
        EXPECT_EQ(link.Position.Quality, c.Quality) << c.Solution;
    }
    // The position is stored whatever the status.
    EXPECT_DOUBLE_EQ(link.Position.Latitude, 49.21);
    EXPECT_FLOAT_EQ(link.Position.Undulation, -16.2712f);
    EXPECT_FLOAT_EQ(link.Position.LatitudeSD, 0.5f);
    EXPECT_DOUBLE_EQ(link.Position.HeightSD, 0.5);
    EXPECT_EQ(link.SignalsUsed, 0xEF);
    EXPECT_EQ(link.Decoder()->SolutionText, "COLD_START");

    const double time = link.Position.PositionTime;
    // Week 2100 and 345600 s give 29226 + 14700 + 4.0 = 43930.
    EXPECT_DOUBLE_EQ(time, 29226 + 2100 * 7 + 4.0);
    // A week field of 0 leaves PositionTime at the last good value instead of dropping it back to
    // the base day.
    Feed(link, SimulatorBestPosition("SOL_COMPUTED,PSRDIFF", "0"));
    EXPECT_EQ(link.Position.PositionTime, time) << "week 0 keeps the last time";
}

TEST_F(Novatel4Link, BestVelocityAndInsPositions) {
    ASSERT_TRUE(
        Feed(link, NovatelLine("BESTVELA,COM1,0,61.0,FINESTEERING,2100,345600.500,00040000,827b,"
                               "1984;SOL_COMPUTED,PSRDIFF,0.250,4.000,55.5000,123.456789,"
                               "-1.25,0.0")));
    const TReceiverPosition& p = link.Position;
    EXPECT_FLOAT_EQ(p.VelocityLatency, 0.25f);
    EXPECT_FLOAT_EQ(p.DifferentialAge, 4.0f);
    EXPECT_FLOAT_EQ(p.HorizontalSpeed, 55.5f);
    EXPECT_FLOAT_EQ(p.Track, 123.456789f);
    EXPECT_FLOAT_EQ(p.VerticalSpeed, -1.25f);
    // The header time 345600.500 adds half a second to the 4 days: VelocityTime is 43930 plus 0.5
    // Second.
    EXPECT_DOUBLE_EQ(p.VelocityTime, 29226 + 2100 * 7 + 4.0 + 0.5 * Second);

    // Speed is the length of the north and east velocity; the track depends on that speed. At 0.5
    // the INS azimuth less 90 is used (30 − 90 wraps to 300, 120 − 90 = 30); at 20 or 14.142 the
    // velocity's own direction is used (north −20 gives 180, north 10 east −10 gives 315).
    struct Case {
        double North, East, Azimuth;
        float Speed, Track;
    } cases[] = {
        {0.25, 0.4330127, 30, 0.5f, 300}, // too slow: the INS azimuth less 90
        {0.0, 0.5, 120, 0.5f, 30},        //
        {-20, 0, 45, 20, 180},            // fast: the velocity's own direction
        {10, -10, 0, 14.142136f, 315},    //
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Feed(link, InsLine(c.North, c.East, c.Azimuth)));
        EXPECT_NEAR(p.HorizontalSpeed, c.Speed, 1e-4);
        EXPECT_NEAR(p.Track, c.Track, 1e-3) << c.North << "," << c.East << " az " << c.Azimuth;
    }
    // After the INS lines, position and velocity share the INS header time, 43930.
    EXPECT_DOUBLE_EQ(p.PositionTime, 29226 + 2100 * 7 + 4.0);
    EXPECT_EQ(p.PositionTime, p.VelocityTime);
    // The INS line carries no quality, satellite count or deviations, yet these values are
    // expected in the position.
    EXPECT_EQ(p.Quality, 2);
    EXPECT_EQ(p.GpsSatellites, 8);
    EXPECT_FLOAT_EQ(p.LatitudeSD, 1.0f);
    EXPECT_FLOAT_EQ(p.VerticalSpeed, 0.5f);
}

TEST_F(Novatel4Link, AGarbledInsLineIsNoFix) {
    std::string line = InsLine(10, 0, 0);
    // Latitude 49.2 becomes 59.2, breaking the CRC; the decoder counts the bad checksum and stores
    // nothing.
    line[line.find("49.2")] = '5';
    fixes = 0;
    link.Position.Latitude = -100;
    Feed(link, line);
    EXPECT_EQ(fixes, 0);
    EXPECT_EQ(link.Position.Latitude, -100);
    EXPECT_EQ(link.Decoder()->BadChecksumCount(), 1u);
}

TEST_F(Novatel4Link, StatusAndLBandReports) {
    TNovatel4Decoding& d = *link.Decoder();
    // These kinds get empty handlers so the decoder has a handler for each report the simulator
    // sends.
    for (uint8_t kind : {n4LBandInfo, n4LBandStat, n4RxStatus, n4RxHwLevels})
        d.AddHandler(kind, [](TObject*) {});
    TNovatel4Dialect receiver;
    TSimFix fix;
    // The simulator stamps each once-log with this fixed time.
    fix.Time = EncodeDateTime(2020, 5, 1, 12, 0, 0, 0);
    for (const char* log :
         {"LBANDINFOA", "LBANDSTATA", "RXSTATUSA", "RXHWLEVELSA", "CHANCONFIGLISTA"}) {
        // OnceLog returns the line with its CR LF, which WithoutLineEnd removes before feeding.
        std::string line = receiver.OnceLog(log, fix);
        ASSERT_TRUE(Feed(link, WithoutLineEnd(line))) << log;
    }
    EXPECT_EQ(d.LBandInfo.Frequency, "1547547");
    EXPECT_EQ(d.LBandInfo.Baud, 4800);
    EXPECT_EQ(d.LBandInfo.Id, "c685");
    EXPECT_EQ(d.LBandInfo.VbsSubscription, "COMMERCIAL");
    // The VBS expiry is a date on the same scale: week 2100 plus one day.
    EXPECT_DOUBLE_EQ(d.VbsExpiry, 29226 + 2100 * 7 + 1.0);
    EXPECT_EQ(d.HpSubscription, "UNASSIGNED");
    // A week of 0 in the subscription field means no expiry, kept as 0.
    EXPECT_EQ(d.HpExpiry, 0) << "week 0: no expiry";
    EXPECT_EQ(d.LBandStat.Frequency, "1547547.0000");
    EXPECT_DOUBLE_EQ(d.LBandStat.Real1, 43.6);
    EXPECT_EQ(d.LBandStat.Text1, "LOCK");
    EXPECT_EQ(d.LBandStat.Integer1, 12);
    EXPECT_EQ(d.LBandStat.Text4, "NOTUSED");
    EXPECT_EQ(d.RxStatus.ErrorWord, "00000000");
    EXPECT_EQ(d.RxStatus.StatusWord, "00040000");
    EXPECT_DOUBLE_EQ(d.HwLevels.Temperature, 42.5);
    EXPECT_DOUBLE_EQ(d.HwLevels.Levels[6], 1.02);
    // CHANCONFIGLISTA sets the channel configuration reported by GetChannelConfig.
    EXPECT_EQ(link.GetChannelConfig(), 5);

    // A non-numeric configuration after the semicolon yields 0 and a debug message.
    link.ChanConfigText = "6576;x5";
    EXPECT_EQ(link.GetChannelConfig(), 0);
    EXPECT_TRUE(DebugSaid("Bad Channel Config String: 6576;x5"));
    Feed(link,
         NovatelLine(
             "RXHWLEVELSA,COM1,0,1.0,FINESTEERING,2100,1.000,00000000,1,1;hot,1,2,3,4,5,6,7,8"));
    EXPECT_EQ(d.HwLevels.Temperature, 0);
    EXPECT_TRUE(DebugSaid("Conversion error when converting temperate from msgReceiverLevels"));
}

TEST_F(Novatel4Link, MenuCommands) {
    // Beams 4 and 3 both assign the same OmniSTAR frequency and baud, and each call queues its own
    // pair of commands.
    link.SetOmnistarBeam(4);
    link.SetOmnistarBeam(3);
    // CDGPS beam 9 queues only the source command, while beam 1 queues the assignment before it;
    // the link keeps the last beam of each service.
    link.SetCdgpsBeam(9);
    link.SetCdgpsBeam(1);
    link.RequestReceiverStatus();
    link.RequestLBandStatus();
    // SelectChannelConfig sends the number after the semicolon and empties the stored text until
    // the receiver reports again.
    link.ChanConfigText = "6576;5";
    link.SelectChannelConfig();
    EXPECT_EQ(link.GetChannelConfig(), 0) << "emptied until the receiver reports again";
    // With satellite corrections disabled, the link turns off both correction sources and the
    // ionosphere model before selecting configuration 3.
    link.SatDiffDisabled = true;
    link.SelectChannelConfig();
    link.ResetReceiver();
    // Drain collects only what the link writes out, in queue order; no receiver answers.
    EXPECT_EQ(Drain(link), (std::vector<std::string>{
                               "ASSIGNLBAND omnistar 1535137500 1200",
                               "PSRDIFFSOURCE omnistar",
                               "ASSIGNLBAND omnistar 1535137500 1200",
                               "PSRDIFFSOURCE omnistar",
                               "PSRDIFFSOURCE CDGPS",
                               "ASSIGNLBAND cdgps 1557897000 4800",
                               "PSRDIFFSOURCE CDGPS",
                               "log com1 rxstatusa once 0.000000 0.000000 nohold",
                               "log com1 rxhwlevelsa once 0.000000 0.000000 nohold",
                               "log com1 lbandinfoa once 0.000000 0.000000 nohold",
                               "log com1 lbandstata once 0.000000 0.000000 nohold",
                               "SELECTCHANCONFIG 5",
                               "PSRDIFFSOURCE NONE",
                               "RTKSOURCE NONE",
                               "setionotype none",
                               "SELECTCHANCONFIG 3",
                               "RESET",
                           }));
    EXPECT_EQ(link.OmnistarBeam, 3);
    EXPECT_EQ(link.CdgpsBeam, 1);
    std::string rate = "unchanged";
    // br110 gives no command, so the rate string keeps whatever it held.
    TNovatel4Com::GetComCommand(br110, true, rate);
    EXPECT_EQ(rate, "unchanged");
    // The false argument gives a COM2 command at the requested rate.
    TNovatel4Com::GetComCommand(br115200, false, rate);
    EXPECT_EQ(rate, "COM COM2,115200,N,8,1,N,OFF,OFF");
}

TEST_F(Novatel4Link, PassThroughDataHasItsEscapesDecoded) {
    std::vector<std::string> passed;
    link.OnPassComText = [&](TObject*) { passed.push_back(link.PassComText); };
    // The escapes \x41 and \x0d become A and a carriage return, a doubled backslash is passed
    // through with the text after it, and everything from the asterisk on is dropped.
    link.HandlePassCom("#PASSCOM2A,COM2,0,1.0,FINESTEERING,1,2.0,00000000,1,1;12,\\x41B\\\\x43"
                       "\\x0dD*01234567");
    // A line without the header and trailer marks raises no event.
    link.HandlePassCom("#PASSCOM2A,no marks");
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0], "AB\\\\x43\rD");
    // PassComText is emptied after the event has been raised.
    EXPECT_TRUE(link.PassComText.empty());
}

// ---------------------------------------------------------------- whole start-ups

class Novatel4StartUp : public ReceiverLinkTest {
protected:
    // The simulator starts at 9,600 baud; the link has to move it to 38,400.
    Novatel4StartUp() : sim(std::make_unique<TNovatel4Dialect>(), 9600) {
        flight.StartTime = EncodeDateTime(2024, 5, 17, 10, 0, 0, 0);
        flight.Latitude = 49.21;
        flight.Longitude = -122.69;
        flight.Height = 150;
        flight.Speed = 60;
        flight.Track = 30;
        link.SetDeviceName(sim.SlavePath());
        link.OnNoReply = [this](TObject*) { ++noReply; };
        link.OnNotResponding = [this](TObject*) { ++notResponding; };
        link.OnInitialized = [this](TObject*) { ++initialized; };
        // StartReceiver queues the start-up sequence before the port opens; the BESTPOS handler is
        // added afterwards on the decoder it created.
        link.StartReceiver();
        link.Decoder()->AddHandler(n4BestPos,
                                   [this](TObject*) { positions.push_back(link.Position); });
    }

    TReceiverSimulator sim;
    TSyntheticFlight flight;
    TNovatel4Com link{nullptr};
    std::vector<TReceiverPosition> positions;
    int noReply = 0, notResponding = 0, initialized = 0;
    // flown carries the virtual seconds already flown, so Fly calls can continue one flight.
    double flown = 0;
};

TEST_F(Novatel4StartUp, SwitchesTo38400AndSetsUpItsLogs) {
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, sim, flight, 20, flown);

    // The start-up asks at 9,600, switches both sides to 38,400, confirms with the final request,
    // then sets up logs, corrections and filters and asks for the channel list.
    EXPECT_EQ(sim.ReceivedLines(), (std::vector<std::string>{
                                       "FIX NONE",
                                       TNovatel4Com::StartRequest,
                                       "COM COM1,38400,N,8,1,N,OFF,OFF",
                                       TNovatel4Com::FinalRequest,
                                       "interfacemode com2 novatel novatel on",
                                       "FIX NONE",
                                       "LOG COM1 BESTVELA ONTIME 0.200000 0.000000 NOHOLD",
                                       "PPSCONTROL ENABLE NEGATIVE 1.0 0",
                                       "PSRDIFFSOURCE RTCM ANY",
                                       "RTKSOURCE AUTO",
                                       "SBASCONTROL ENABLE AUTO 0 ZEROTOTWO",
                                       "DGPSTIMEOUT 300",
                                       "setionotype auto",
                                       "pdpfilter enable",
                                       "pdpmode relative dynamic",
                                       "setionotype grid",
                                       "log chanconfiglista once",
                                   }));
    EXPECT_EQ(sim.Baud(), 38400u);
    EXPECT_EQ(link.ActualBaudRate(), 38400u);
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(noReply + notResponding, 0);
    // The channel list requested last sets configuration 5.
    EXPECT_EQ(link.GetChannelConfig(), 5);

    // The last fixes: every 0.1 s, GPS time 18 s ahead of UTC.
    ASSERT_GT(positions.size(), 100u);
    const TReceiverPosition& p = positions.back();
    // The time flown is recovered in tenths of a second: days times 864000 gives tenths, so a
    // difference of 19.5 s plus the 18 s offset gives 195, then 19.5 s.
    const double t = std::round((p.PositionTime - flight.StartTime - 18 * Second) * 864000) / 10;
    const TSimFix want = flight.At(t);
    EXPECT_NEAR(p.Latitude, want.Latitude, 1e-9);
    EXPECT_NEAR(p.Longitude, want.Longitude, 1e-9);
    EXPECT_FLOAT_EQ(p.Height, 150);
    EXPECT_NEAR(p.HorizontalSpeed, 60, 1e-3);
    EXPECT_NEAR(p.Track, 30, 1e-4);
    EXPECT_FLOAT_EQ(p.LatitudeSD, 0.5f);
    EXPECT_FLOAT_EQ(p.LongitudeSD, 0.6f);
    EXPECT_EQ(p.Quality, 2);
    EXPECT_EQ(p.GpsSatellites, 8);
    int32_t week = 0;
    double seconds = 0;
    // The expected time is the flown moment as GPS week and seconds, put on the same day scale.
    TSimText::GpsWeekSeconds(flight.StartTime + t * Second, week, seconds);
    EXPECT_NEAR(p.PositionTime, 29226 + week * 7 + seconds / 86400, 1e-9);
    // BESTVELA is logged every 0.2 s, so velocity may lag the position by up to one log interval.
    EXPECT_NEAR(p.VelocityTime, p.PositionTime, 0.21 * Second);
}

TEST_F(Novatel4StartUp, AReceiverAlreadyAt38400IsFoundThere) {
    // At 38,400 the first probe at 9,600 gets no reply; the link then finds the receiver at its
    // final rate.
    sim.SetBaud(38400);
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, sim, flight, 10, flown);
    EXPECT_EQ(noReply, 1);
    EXPECT_EQ(notResponding, 0);
    EXPECT_EQ(initialized, 1);
    // The first line starting with LOG COM1 BESTPOSA is the final request itself, so it comes
    // after the rate search.
    EXPECT_EQ(HeardFrom(sim, "LOG COM1 BESTPOSA").front(), TNovatel4Com::FinalRequest);
    EXPECT_FALSE(positions.empty());
}

TEST_F(Novatel4StartUp, ASilentReceiverIsReportedAfterBothRates) {
    // A receiver at 4,800 answers neither rate: two no-replies, then one not-responding report and
    // no initialization.
    sim.SetBaud(4800);
    ASSERT_TRUE(link.OpenPortAndPurge());
    Fly(link, sim, flight, 10, flown);
    EXPECT_EQ(noReply, 2);
    EXPECT_EQ(notResponding, 1);
    EXPECT_EQ(initialized, 0);
    EXPECT_TRUE(positions.empty());
}

} // namespace
