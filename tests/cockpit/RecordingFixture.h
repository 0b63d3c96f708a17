#pragma once

#include "CockpitFixture.h"
#include "core/TCheckDatabase.h"
#include "core/TDataModuleAg.h"
#include "devices/TGeneralCom.h"
#include "devices/TMsgDecoding.h"
#include "display/TNavInstruments.h"
#include "tests/cockpit/CockpitCard.h"
#include "tools/gpssim/TSimText.h"

#include <string>
#include <vector>

// The fix intake and the raw recording feed on the virtual clock: a fresh
// card whose raw store is small, and an OEM4 receiver link fed line by line.
class TRecordingTest : public CockpitTest {
protected:
    static constexpr double Second = 1.0 / 86400.0;
    static constexpr double Week = 2300;

    TRecordingTest() {
        TCockpitCard::Make(sandbox);
        globals->DataRoot = "D:\\Kestrix";
        BagConstants().RECORDS_PER_RAWFILE = TCockpitCard::RowsPerStore;
        BagConstants().NUMBER_OF_RAW_FILES = TCockpitCard::Stores;
        jobData.SetDataFolders(globals->DataRoot);
        form->DataModuleAg = &jobData;
    }

    ~TRecordingTest() override { form.reset(); } // its store writes into jobData's table

    // Sets up and verifies the raw store and opens the receiver link (of the
    // receiver kinds' list; the OEM4 link by default), as the cockpit's
    // start-up does.
    void StartRecording(int32_t receiverKind = 1) {
        form->Checker = std::make_unique<TCheckDatabase>(nullptr);
        form->Checker->SchemaFolder = globals->DataRoot;
        form->Checker->SetDefaultAlias(globals->DataRoot);
        form->SetUpRawStore();
        form->Instruments = std::make_unique<TNavInstruments>(form.get());
        form->InitFormState();
        form->ReceiverKind = receiverKind;
        form->InitReceiver(receiverKind, false);
        form->QualityPtr = form->ReceiverCom()->QualityPtr;
        gps->Locked = true;
    }

    // A best-position log of the receiver at `seconds` into its GPS week.
    static std::string BestPos(double seconds, double lati,
                               const std::string& solution = "SOL_COMPUTED") {
        std::string line = TSimText::NovatelLine(
            "BESTPOSA,COM1,0,31.0,FINESTEERING,2300," + TSimText::Fixed(seconds, 3) +
            ",00040000,5615,1541;" + solution + ",SINGLE," + TSimText::Fixed(lati, 8) +
            ",-122.70000000,150.0000,-16.27,WGS84,0.5,0.6,0.7,\"\",0,0,8,8,8,8,0,01,0,EF");
        return line.substr(0, line.size() - 2);
    }

    static double GpsTime(double seconds) { return TMsgDecoding::GpsWeekToDateTime(Week, seconds); }

    void Feed(const std::string& line) {
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        ASSERT_TRUE(form->ReceiverCom()->DispatchLine(text.data()));
    }

    // Closes the store (it flushes) and reads its current table.
    std::vector<TCockpitCard::TRawRow> StoredRows() {
        form->MainRawHandler.reset();
        return TCockpitCard::FixRows("D:\\Kestrix\\RAW");
    }

    TDataModuleAg jobData{nullptr};
};
