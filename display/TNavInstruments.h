#pragma once

#include "core/TTimeWindow.h"
#include "display/TDirectionVector.h"
#include "display/TLaserScanRecord.h"
#include "display/TMovingMapInstrument.h"
#include "display/TNavPointRecord.h"
#include "display/TVisPanelHandler.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TObject.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCoordConvert;
class TCurveNav;
class TDataSet;
class TForm;
class TDataModuleAg;
class TFlyFieldPnl;
class TLaserAltiDisplay;
class TWinControl;
class Tlzrw1;

class EInstrumentsError : public Exception {
    using Exception::Exception;
};

// A set of instrument kinds, one bit per kind (0 to 6).
using TInstrumentKinds = uint8_t;
enum TInstrumentKind : uint8_t {
    ikPointNav = 0,   // TCurveNav, panel 12
    ikLineBar = 1,    // panel 5
    ikSwathPanel = 2, // panels 6 and 7
    ikMovingMap = 3,  // panel 1
    ikFieldView = 4,  // panel 23
};
constexpr TInstrumentKinds KindBit(unsigned kind) {
    return kind < 8 ? static_cast<TInstrumentKinds>(1u << kind) : 0;
}
constexpr bool HasKind(TInstrumentKinds kinds, unsigned kind) {
    return (kinds & KindBit(kind)) != 0;
}

// The guidance instruments of the navigation form. It creates and frees them
// by kind, registers their panels with the panel handler, hands them the
// aircraft's position, directions, speed, GPS fix status and receiver state,
// and redraws the visible one when the 20 ms instrument tick calls update. It
// owns the coordinate state the instruments, the moving map and the
// extrapolation tick share, and the list of nav points offered for selection.
//
// Kinds in this program: 0 point navigation and 3 moving map. The line bar
// (1) and swath panel (2) are not part of it: their create procedures report
// failure, so those kinds are never present and what would feed them has
// nothing to feed. The field view (4) is made when asked for, which the
// cockpit never does. The moving map is made by MovingMapFactory
// (TMapCode::Make unless replaced); without one the kind is absent as well.
//
// One instance, made by the navigation form; everything runs in the main
// thread. The form's panel handler must outlive it.
class TNavInstruments : public TObject {
public:
    // The panels update draws when they are visible (the instrument tick's set).
    static constexpr TPanelIdSet TickPanels = PanelSet({1, 5, 6, 7, 12, 23});

    // createInstruments.
    explicit TNavInstruments(TForm* form);
    ~TNavInstruments() override;

    void SetInstruments(TInstrumentKinds requested);
    // One drawing pass over the panels in `panels` that exist.
    void update(TPanelIdSet panels);
    void setGPSStatus(uint8_t status);
    void SetReceiverNotSending(bool value);
    // A vector with x and y both 0 is taken as due north.
    void SetHeadingVector(const TDirectionVector& v);
    void SetTrackVector(const TDirectionVector& v);
    void AddDistance(float step);
    // Values above 1 or not at least 0 (NaN too) become 1.
    void SetLoadFraction(float value);
    // Kind 2 with its line list: never in this program.
    bool IsSwathPanelReady() const { return false; }
    // Moves the line bar to the swath under the swath panel's cursor; there
    // is no swath panel in this program, so there is nothing to do.
    void GoToSwathLine() {}
    // The line bar's grid after the swath panel went; no line bar here.
    void ResetLineBarFrame() {}
    void SetLaserScan(const TLaserScanRecord& scan);
    // Runs while an application job is open; it has nothing to do.
    void JobUpdateHook() {}

    void ClearNavPointList();
    void AddNavPoint(const std::string& name, const TGeoPoint& position);
    // Reads the nav points of the job module's table: false without touching
    // it while NavPointsUnavailable; table errors propagate.
    bool LoadNavPointList();

    // --- state
    std::unique_ptr<TLaserAltiDisplay> LaserDisplay; // only while kind 1 or 2 is asked for
    TForm* Form;
    TInstrumentKinds Kinds = 0;
    // The form's SetBoundsToAppBounds; nothing here calls it.
    std::function<void(TWinControl* control, bool flag)> OnSetBounds;
    std::unique_ptr<TCoordConvert> Converter;
    TVisPanelHandler* PanelHandler = nullptr;      // set by the form before SetInstruments
    TCurveNav* PointNav = nullptr;                 // kind 0; owned by the form
    std::unique_ptr<TMovingMapInstrument> MapCode; // kind 3
    TFlyFieldPnl* FieldView = nullptr;             // kind 4; owned by the form
    TMovingMapFactory MovingMapFactory;
    uint8_t GPSStatus = 0;
    std::vector<TNavPointRecord> NavPointList;
    // One caption per nav point, after the leading "Toggle Nav Line on Map".
    std::vector<std::string> NavPointCaptions;
    bool PositionsOnly = false;
    bool NavPointsUnavailable = false;
    // The job module (its nav-point table and current job), set by the form.
    TDataModuleAg* JobModule = nullptr;
    Tlzrw1* Compressor = nullptr; // handed over by the form; unused here
    TNotifyEvent OnInstrumentsChanged;
    bool ReceiverNotSending = false;
    TDirectionVector HeadingVector{0, 0, 0};
    TDirectionVector TrackVector{0, 0, 0};
    TTimeWindow MapWindow{};
    TTimeWindow SwathWindow{};
    float DistanceStep = 0;
    float DistanceTotal = 0;
    bool Accumulating = false;
    float LoadFraction = 0;
    bool NewScan = false;
    TLaserScanRecord LaserScan; // the last scan, stamped with its arrival
    bool ScanReceived = false;
    bool CompassValid = false;

    // Panel show procedures.
    void ShowPointNav(bool show);
    void ShowMovingMap(bool show);
    void ShowFlyField(bool show);

private:
    using TCreateProc = bool (TNavInstruments::*)();
    using TDestroyProc = void (TNavInstruments::*)();

    bool CreatePointNav();
    void DestroyPointNav();
    bool CreateLineBar() { return false; }
    void DestroyLineBar();
    bool CreateSwathPanel() { return false; }
    void DestroySwathPanel();
    bool CreateMovingMap();
    void DestroyMovingMap();
    bool CreateFlyField();
    void DestroyFlyField();
    void GiveIconsTo(TCurveNav& panel);
    void AddNavPointsOfRange(TDataSet& table, const std::string& prefix);
    void UnregisterPanel(uint8_t id);
    int VisiblePanel() const;
    void UpdatePointNav();
    void UpdateMovingMap();

    std::array<TCreateProc, 7> CreateProcs{};
    std::array<TDestroyProc, 7> DestroyProcs{};
};
