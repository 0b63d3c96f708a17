// The fix intake and the raw recording feed on the virtual clock: fixes of an
// OEM4 receiver link, fed line by line, into the coordinate state, the status
// flags and the raw-data store of a fresh card.

#include "core/TCoordConvert.h"
#include "core/TFixedDataTableHandler.h"
#include "devices/TNMEADecoding.h"
#include "devices/TNovatel4Com.h"
#include "tests/cockpit/RecordingFixture.h"
#include "tools/gpssim/TNmeaDialect.h"

#include <cmath>

namespace {

using F = TFormFlight_Bag;

class FixRecording : public TRecordingTest {
protected:
    FixRecording() { StartRecording(); }
};

class SimulatorFixes : public TRecordingTest {
protected:
    SimulatorFixes() { StartRecording(0); } // the simulator link, which reads RMC
};

// The simulator link's heading comes from the positions; its speed and track
// come from the sentence only when the sentence carries them with the position.
TEST_F(SimulatorFixes, ASpeedOrTrackTheSentenceLeftOutIsNotTakenAsCurrent) {
    struct TCase {
        const char* what;
        const char* velocity; // the sentence's speed and track fields
        double speed;         // the coordinate state's speed afterwards, m/s
        int speedFix;         // the fix whose time the coordinate state's velocity has
        float compass;        // the track standing in for the compass
    };
    const double knots = TNMEADecoding::KnotsToMetresPerSecond;
    const TCase cases[] = {
        {"both", "022.4,084.4", 22.4 * knots, 0, 84.4f},
        {"speed only", "000.1,", 0.1 * knots, 1, 84.4f},
        {"neither", ",", 0.1 * knots, 1, 84.4f},
        {"track only", ",090.0", 0.1 * knots, 1, 90.0f},
        {"both again", "010.0,180.0", 10.0 * knots, 4, 180.0f},
    };
    TCoordConvert& converter = *form->Instruments->Converter;
    std::vector<double> times;
    for (const TCase& c : cases) {
        clock.Advance(1000);
        const std::string north = TSimText::Fixed(4807.038 + 0.001 * times.size(), 3);
        const std::string line = TNmeaDialect::Sentence(
            "GPRMC,123519,A," + north + ",N,01131.000,E," + c.velocity + ",230394,,");
        Feed(line.substr(0, line.size() - 2));
        times.push_back(form->ReceiverCom()->Position.PositionTime);
        EXPECT_NEAR(converter.CurrentTrack.Speed, c.speed, 1e-5) << c.what;
        EXPECT_DOUBLE_EQ(converter.CurrentTrack.Time, times.at(c.speedFix)) << c.what;
        EXPECT_FLOAT_EQ(converter.CorrectedCompassHeading, c.compass) << c.what;
    }
}

// The two row copies take the raw table's current row over, each into its
// own table; the profile's row gets its file number.
TEST_F(FixRecording, TheRowCopiesTakeTheCurrentRawRowOver) {
    globals->CycleState = F::csRunning;
    Feed(BestPos(3600, 49.25));
    // Both tables empty, as their declarations give them.
    sandbox.MakeFolder("D/Kestrix/JobRaw");
    sandbox.MakeFolder("D/Kestrix/Profile");
    jobData.TableTempRaw->CreateTable();
    jobData.TableRawProfile->CreateTable();
    form->CopyRawRowToTemp(0);
    form->CopyRawRowToProfile(0, 7);
    jobData.TableTempRaw->Close();
    jobData.TableRawProfile->Close();
    for (const char* folder : {"D:\\Kestrix\\JobRaw", "D:\\Kestrix\\Profile"}) {
        TTable copy(nullptr);
        copy.SetDatabaseName(folder);
        copy.SetTableName("RAWDATA.DB");
        copy.Open();
        ASSERT_EQ(copy.RecordCount(), 1) << folder;
        EXPECT_NEAR(copy.FieldByName("GPSNow").AsDateTime(), GpsTime(3600), Second / 1000);
        EXPECT_NEAR(copy.FieldByName("Lati").AsFloat(), 49.25, 1e-9) << folder;
        EXPECT_EQ(copy.FieldByName("Status").AsInteger(), 1) << folder;
        if (TField* number = copy.FindField("FileNumber")) {
            EXPECT_EQ(number->AsInteger(), 7);
        }
    }
}

TEST_F(FixRecording, TheFirstValidTimeFinishesTheStartUpSetsTheClockAndIsNotRecorded) {
    globals->CycleState = F::csStarting;
    Feed(BestPos(3600, 49.2));
    EXPECT_NE(form->ReceiverEvents & F::reFirstValidTime, 0);
    EXPECT_EQ(form->StatusFlags & (F::sfNoPosition | F::sfWaitingForDate), 0);
    EXPECT_TRUE(gps->ClockSetFromReceiver);
    EXPECT_TRUE(gps->FixTaken) << "the GPS clock runs on the receiver's time";
    EXPECT_NEAR(form->Instruments->Converter->CurrentFix.Latitude, 49.2, 1e-9);
    const std::string actions = sandbox.ReadFile("C/system-actions.log");
    EXPECT_NE(actions.find("SetClock"), std::string::npos);
    EXPECT_NE(actions.find("SetTimeZone\tbias 0 name UTC"), std::string::npos);
    EXPECT_TRUE(StoredRows().empty());
}

TEST_F(FixRecording, InSimulatorModeOnlyTheReceiverTimeMarkIsSet) {
    globals->SimulatorMode = true;
    globals->CycleState = F::csStarting;
    Feed(BestPos(3600, 49.2));
    EXPECT_TRUE(gps->ClockSetFromReceiver);
    EXPECT_FALSE(gps->FixTaken);
    EXPECT_THROW(sandbox.ReadFile("C/system-actions.log"), Exception);
}

TEST_F(FixRecording, RowsHoldTheLastFixUntilTheFitterStartsANewOneAndBadFixesKeepTheLastGood) {
    globals->CycleState = F::csRunning;
    // A straight run at one fix a second, then a fix without quality.
    for (int i = 0; i < 20; ++i) {
        clock.Advance(1000);
        Feed(BestPos(3600 + i, 49.2 + i * 0.001));
    }
    EXPECT_EQ(form->GPSStatus, 1);
    clock.Advance(1000);
    form->ReceiverCom()->Position.Hdop = -1; // a fix without quality
    Feed(BestPos(3620, 50.0));
    EXPECT_EQ(form->GPSStatus, 0);
    EXPECT_NE(form->StatusFlags & F::sfNoPosition, 0);

    // Each row holds the last fix before the fitter's next point; the bad fix
    // jumps, so it starts a row of its own, written from the last good fix.
    const auto rows = StoredRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_LT(rows[0].GPSNow, rows[1].GPSNow);
    EXPECT_NEAR(rows[1].GPSNow, GpsTime(3619), Second / 1000);
    EXPECT_NEAR(rows.back().Lati, 49.219, 1e-9);
    EXPECT_NEAR(rows.back().GPSNow, GpsTime(3619), Second / 1000);
    EXPECT_EQ(rows.back().Status, 0);
    EXPECT_EQ(rows.front().Status, 1);
}

TEST_F(FixRecording, WhileAWriteRunsFixesQueueAndThoseStartingNoRowReplaceTheLatest) {
    globals->CycleState = F::csRunning;
    auto record = [](double seconds) {
        TRawRecord r;
        r.PositionTime = GpsTime(seconds);
        r.Latitude = 49.0;
        r.Longitude = -122.0;
        return r;
    };
    form->RawFeed.WriteBusy = 1; // a write is running
    form->UpdateRawRecord(false, record(1), 2, 0, false);
    form->UpdateRawRecord(false, record(2), 2, 0, false); // replaces 1
    form->UpdateRawRecord(true, record(3), 2, 0, false);  // a new row
    form->UpdateRawRecord(false, record(4), 1, 0, false); // another status
    form->UpdateRawRecord(false, record(5), 1, 0, false); // replaces 4, not 2
    ASSERT_EQ(form->RawFeed.Queue.size(), 3u);
    EXPECT_EQ(form->RawFeed.Queue[0].Record.PositionTime, GpsTime(2));
    EXPECT_EQ(form->RawFeed.Queue[2].Record.PositionTime, GpsTime(5));

    form->RawFeed.WriteBusy = 0;
    form->UpdateRawRecord(true, record(6), 1, 0, false); // drains the queue
    EXPECT_TRUE(form->RawFeed.Queue.empty());
    const auto rows = StoredRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NEAR(rows[0].GPSNow, GpsTime(2), Second / 1000);
    EXPECT_NEAR(rows[1].GPSNow, GpsTime(5), Second / 1000) << "3's row ends with 5";
    EXPECT_NEAR(rows[2].GPSNow, GpsTime(6), Second / 1000);
}

TEST_F(FixRecording, AMarkTakesTheRowInEditAndTheFixGoesOnInTheNext) {
    globals->CycleState = F::csRunning;
    clock.Advance(1000);
    Feed(BestPos(3600, 49.2));
    form->CurrentPointType = 0x10;
    form->RecordMarkPoint(2);
    const double first = form->RawFeed.LastMarkTime;
    form->RecordMarkPoint(3); // within the same clock tick
    EXPECT_NEAR(form->RawFeed.LastMarkTime - first, 0.1 / 86400000.0, 1e-11)
        << "two marks in one tick are 0.1 ms apart";
    const auto rows = StoredRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NEAR(rows[2].GPSNow, GpsTime(3600), Second / 1000) << "the current fix follows";
    TTable table(nullptr);
    table.SetDatabaseName("D:\\Kestrix\\RAW");
    table.SetTableName("rawdata.db");
    table.SetReadOnly(true);
    table.Open();
    std::vector<int> types;
    for (table.First(); !table.Eof(); table.Next())
        if (!table.FieldByName("GPSNow").IsNull())
            types.push_back(table.FieldByName("PointType").AsInteger());
    EXPECT_EQ(types, (std::vector<int>{0x14, 0x18, 0x10}));
}

TEST_F(FixRecording, TheDataPostWaitsWhileApplyingAndOtherwiseFlushesAtTheNextWrite) {
    timer->SetSlotBusy(TMasterTimer::DataPostSlot, true);
    form->Instruments->Accumulating = true;
    form->fDataPostTimerCode();
    EXPECT_EQ(form->RawFeed.WriteToDiskPending, 0);
    EXPECT_FALSE(timer->GetSlotBusy(TMasterTimer::DataPostSlot));
    const TTimeWindow window = timer->GetSlotWindow(TMasterTimer::DataPostSlot);
    EXPECT_EQ(window.End - window.Start, 5000);

    form->Instruments->Accumulating = false;
    form->fDataPostTimerCode();
    EXPECT_EQ(form->RawFeed.WriteToDiskPending, 1);
    globals->CycleState = F::csRunning;
    Feed(BestPos(3600, 49.2));
    EXPECT_EQ(form->RawFeed.WriteToDiskPending, 0) << "flushed after the write";
}

} // namespace
