#pragma once

// The navigation form as the pilot meets it once it runs: a fresh card with
// the button pad, the instruments (point navigation and moving map), the list
// panels and the job handling, the main cycle on its idle thread on the
// virtual clock, keys through the screen's keyboard and the parallel-port
// keys through scripted ports.

#include "CockpitFixture.h"
#include "cockpit/TButtonLoader.h"
#include "cockpit/TButtonPanel.h"
#include "core/TBAGConstantReader.h"
#include "core/TCheckDatabase.h"
#include "core/TCoordConvert.h"
#include "core/TDMBag.h"
#include "core/TDataModuleAg.h"
#include "core/TFormWarning.h"
#include "devices/TlptCtrl.h"
#include "display/TCurveNav.h"
#include "display/TListPanel.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"
#include "platform/data/TField.h"
#include "platform/gui/TKeyboard.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/paradox/TTable.h"
#include "tests/cockpit/CockpitCard.h"
#include "tests/cockpit/RunSupport.h"

#include <filesystem>
#include <iostream>

class JobTest : public CockpitTest {
protected:
    using F = TFormFlight_Bag;
    static constexpr WORD Enter = 13;
    static constexpr WORD Window = 101;
    static constexpr WORD Up = 38;
    static constexpr WORD Left = 37;
    static constexpr WORD Right = 39;
    static constexpr WORD Down = 40;

    JobTest() {
        TCockpitCard::Make(sandbox);
        globals->DataRoot = "D:\\Kestrix";
        jobData.SetDataFolders(globals->DataRoot);
        bagData.SetJobRoot(globals->DataRoot);
        // The start-up's table check makes the job tables a fresh card lacks.
        TCheckDatabase checker(nullptr);
        checker.SchemaFolder = globals->DataRoot;
        checker.SetDefaultAlias(globals->DataRoot);
        checker.CheckGroup("Skyrow Air");
        checker.CloseTables();
        std::filesystem::create_directories(ShotFolder);
    }

    ~JobTest() override {
        if (form != nullptr && form->ButtonLoader != nullptr)
            form->ButtonLoader->StopPortThread();
        form.reset();
        warning.reset();
    }

    // The form as the second start-up stage leaves it, running.
    void StartCockpit() {
        bool failed = false;
        form->ConstantReader = CreateBagConstantReader(nullptr, globals->DataRoot, failed);
        ASSERT_FALSE(failed);
        BagConstants().APP_ERROR_DELAY = 0;
        form->DataModuleAg = &jobData;
        form->DMBag = &bagData;
        form->InitFormState();
        form->PanelHandler = std::make_unique<TVisPanelHandler>(nullptr);
        form->PanelHandler->OnChange = [this](TObject* s) { form->PanelChanged(s); };
        form->PanelHandler->OnNextPanel = [this](uint8_t o, uint8_t& n) {
            form->fSetNextWindowCall(o, n);
        };
        form->ButtonFolder = "D:\\bag_butt";
        form->CreateButtonPad();
        form->CreateInstruments();
        form->SetUpPadAndLists();
        form->SetUpJobHandling();
        form->RebuildPanelCycle();
        form->SelectPadState(F::ppBags);
        form->PanelHandler->ShowPanel(F::pnPadBags);
        ReleasePortKeys();
        form->NoFixDeadline = gps->MakeTimeWindow(24LL * 3600 * 1000);
        form->StatusFlags = form->ShownStatusFlags = 0;
        globals->CycleState = F::csRunning;
        // The bag slots as the master timer's set-up arms them.
        timer->SetSlotInterval(TMasterTimer::NearestBagSlot, BagConstants().TIME_BETWEEN_FINDBAGS);
        timer->SetSlotCallback(TMasterTimer::NearestBagSlot, [this] { form->NearestBagTimer(); });
        timer->SetSlotInterval(TMasterTimer::DeployDelaySlot, 100);
        timer->SetSlotCallback(TMasterTimer::DeployDelaySlot, [this] { form->DeployDelayTimer(); });
        for (int slot : {TMasterTimer::NearestBagSlot, TMasterTimer::DeployDelaySlot})
            timer->StartSlot(slot);
        form->CreateIdleThread();
        FlyTo(49.0, -122.0);
    }

    // A warning form that shows the messages and still lets the test see them.
    void MakeWarningForm() {
        warning = std::make_unique<TFormWarning>(nullptr);
        globals->ShowMessageHook = [this](std::string_view format,
                                          const std::vector<TVarRec>& args) {
            Shown.push_back(FormatArgs(format, args));
            warning->ShowMessageFmt(format, args);
        };
        warning->OnTimedHide = [this](TObject* s) { form->QuitCancelledOnHide(s); };
    }

    // Nothing pressed on the port: its inputs read high.
    void ReleasePortKeys() {
        for (uint16_t port : {TlptCtrl::PortA, TlptCtrl::PortB, TlptCtrl::PortC})
            ports->SetRegister(port, 0xFF);
    }

    // Runs the main cycle for `ms` in 10 ms steps; the keyboard repeats held
    // keys and the port keys are polled as their thread would.
    void Run(int64_t ms, bool pollPort = false) {
        Drive(ms, [&] {
            keyboard.Poll();
            if (pollPort)
                form->ButtonLoader->fCheckPadTimerCode();
            return false;
        });
    }

    void Press(WORD key, TShiftState shift = 0) { keyboard.Press(key, shift, form.get()); }
    void Release(WORD key) { keyboard.Release(key, 0, form.get()); }
    // A press held for 150 ms (one main cycle), and the cycle running on for `ms`.
    void Tap(WORD key, int64_t ms = 300) {
        Press(key);
        Run(150);
        Release(key);
        Run(ms);
    }

    // The aircraft at a position (the fix intake and the extrapolation tick
    // in short).
    void FlyTo(double lati, double longi) {
        TTimedPosition p;
        p.Latitude = lati;
        p.Longitude = longi;
        p.Altitude = 100;
        p.Time = gps->GetGPSNow();
        TCoordConvert& c = *form->Instruments->Converter;
        c.SetPosition(p);
        c.ExtrapolatedPosition = p;
        c.ExtrapolationStale = false;
        form->Instruments->setGPSStatus(1);
        form->Instruments->update(TNavInstruments::TickPanels);
    }

    uint8_t Panel() const { return form->PanelHandler->CurrentPanel; }
    std::vector<std::string> Items(TListPanel* list) const {
        std::vector<std::string> items;
        for (int i = 0; i < list->GetItems().Count(); ++i)
            items.push_back(list->GetItems()[i]);
        return items;
    }
    std::vector<std::string> ListItems() const { return Items(form->ListPanel); }
    bool WasShown(const std::string& part) const {
        for (const std::string& s : Shown)
            if (s.find(part) != std::string::npos)
                return true;
        return false;
    }

    // --- rows of the card's tables
    void AddRow(TTable& table, const std::vector<std::pair<const char*, TVariant>>& fields) {
        table.Close();
        table.SetReadOnly(false);
        table.SetIndexName("");
        table.Open();
        table.Append();
        for (const auto& [name, value] : fields)
            table.FieldByName(name).SetValue(value);
        table.Post();
        table.Close();
    }
    void AddArea(int id, const std::string& name) {
        AddRow(*bagData.TableAreas, {{"AreaID", TVariant(id)}, {"AreaName", TVariant(name)}});
        bagData.TableAreas->SetReadOnly(true);
    }
    void AddBag(int area, int line, int point, double lati, double longi, bool placed = false) {
        AddRow(*bagData.TableBags, {{"AreaID", TVariant(area)},
                                    {"LineID", TVariant(line)},
                                    {"PointID", TVariant(point)},
                                    {"Lati", TVariant(lati)},
                                    {"Longi", TVariant(longi)},
                                    {"Alti", TVariant(0.0)},
                                    {"IsPlaced", TVariant(placed)}});
    }
    struct TBagRow {
        bool Found = false;
        bool Placed = false;
        bool Retrieved = false;
        bool PlacedKnown = false;
        double PlacedLati = 0;
        double PlacedLongi = 0;
    };
    TBagRow Bag(int area, int line, int point) {
        TTable& t = *bagData.TableBags;
        t.Close();
        t.SetIndexName("");
        t.Open();
        TBagRow row;
        if (t.FindKey({TVariant(area), TVariant(line), TVariant(point)})) {
            row.Found = true;
            row.Placed = t.FieldByName("IsPlaced").AsBoolean();
            row.Retrieved = t.FieldByName("IsRetrieved").AsBoolean();
            row.PlacedKnown = !t.FieldByName("PlacedLati").IsNull();
            row.PlacedLati = t.FieldByName("PlacedLati").AsFloat();
            row.PlacedLongi = t.FieldByName("PlacedLongi").AsFloat();
        }
        t.Close();
        return row;
    }

    void AddFlightItem(int area, int flight, int order, int status, int line, int point) {
        AddRow(*bagData.TableFlights, {{"AreaID", TVariant(area)},
                                       {"FlightID", TVariant(flight)},
                                       {"OrderNo", TVariant(order)},
                                       {"Status", TVariant(status)},
                                       {"Type", TVariant(0)},
                                       {"LineID", TVariant(line)},
                                       {"PointID", TVariant(point)}});
    }
    int FlightItemStatus(int area, int flight, int order) {
        TTable& t = *bagData.TableFlights;
        t.Close();
        t.SetIndexName("");
        t.Open();
        const int status = t.FindKey({TVariant(area), TVariant(flight), TVariant(order)})
                               ? t.FieldByName("Status").AsInteger()
                               : -1;
        t.Close();
        return status;
    }
    // The names of NAVPOINT.DB's rows of an area, in key order.
    std::vector<std::string> NavPointNames(int area) {
        TTable& t = *bagData.TableNavPoint;
        t.Close();
        t.SetIndexName("");
        t.Open();
        std::vector<std::string> names;
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("AreaID").AsInteger() == area)
                names.push_back(t.FieldByName("Name").AsString());
        t.Close();
        return names;
    }
    // The constants as the next start reads them from the data safe.
    TBagConstants ConstantsAfterRestart() {
        const TBagConstants now = BagConstants();
        BagConstants() = TBagConstants{};
        bool failed = false;
        CreateBagConstantReader(nullptr, globals->DataRoot, failed);
        const TBagConstants read = BagConstants();
        BagConstants() = now;
        return read;
    }

    // Picks an item of the list shown (as fire on it would).
    void Choose(TListPanel* list, const std::string& item) {
        const int index = list->IndexOf(item);
        ASSERT_GE(index, 0) << item << " is not in the list";
        list->SetSelectedIndex(index);
        list->DoSelectItem();
    }
    void Choose(const std::string& item) { Choose(form->ListPanel, item); }
    // Picks item `index` of the shared list.
    void ChooseIndex(int index) {
        form->ListPanel->SetSelectedIndex(index);
        form->ListPanel->DoSelectItem();
    }

    std::string Shot(const std::string& name) { return SaveShot(*form, ShotFolder, name); }

    const std::filesystem::path ShotFolder = std::filesystem::current_path() / "screenshots";
    TDataModuleAg jobData{nullptr};
    TDMBag bagData{nullptr};
    std::unique_ptr<TFormWarning> warning;
    // The screen's keyboard class, made for this test's application (its
    // repeat timer belongs to the application current when it is made).
    TKeyboard keyboard;
};
