#pragma once

#include "core/TTimeWindow.h"
#include "display/MeasurementUnits.h"
#include "display/TMovingMapInstrument.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TCoordConvert;
class TForm;
class TMap;
class TObject;
class TSheet;
class TWinControl;

// The cockpit's moving map (instrument kind 3, panel 1): it builds the map
// panel on the navigation form, plots bags and nav points onto every sheet
// the panel delivers, and writes the GPS state or the distance to the target
// on the panel's data line. Overlays are plotted in passes that each take at
// most MAXIMUM_DRAW_TIME per delivery step and continue where they stopped.
// Main thread only.
class TMapCode : public TMovingMapInstrument {
public:
    // Marker bitmaps, 10 x 10, white on black.
    enum TMarker : uint8_t {
        mkNavPoint,
        mkBag,
        mkPlacedBag,
        mkRetrievedBag,
        mkDeployedNSBag,
        mkNSBag,
        mkSpareDiamond,
        mkSpareTriangle,
        MarkerCount
    };
    static constexpr int MarkerSize = 10;

    TMapCode();
    ~TMapCode() override;

    // The factory the instrument manager makes its moving map with: a map
    // code with its panel built on the setup's form.
    static std::unique_ptr<TMovingMapInstrument> Make(const TMovingMapSetup& setup);

    // Builds the panel on `parent` (owned by `form`); EFrameTableOpenFail when
    // the map folder's frames table cannot be opened.
    void BuildMapPanel(TForm* form, TWinControl* parent);
    void ReplotMap() override;
    void PlotSheetOverlays(TObject* sender, bool& isDrawn, bool cancelDrawing);

    // --- TMovingMapInstrument
    void SetGPSStatus(uint8_t status) override { GPSStatus = status; }
    void SetReceiverNotSending(bool value) override { ReceiverNotSending = value; }
    void SetMapVisible(bool visible) override;
    void DrawSheetAction() override;
    void SetDirectionVector(const TDirectionVector& direction) override;
    void CenterOn(const TGeoPoint& position) override;
    void UpdateDataLine() override;
    void SetAreaIDSource(const int32_t* areaID) override { AreaID = areaID; }
    void SetBagList(std::vector<TBagRecord> bags) override;
    std::vector<TBagRecord>& BagList() override { return Bags; }
    void SetNavPoints(TMapPointList navPoints) override { NavPoints = std::move(navPoints); }

    // --- state
    // Selects the simulator's map folder "c:\kestsim\map" instead of the card's.
    bool SimulationFlag = false;
    TForm* Form = nullptr;
    TMap* MapPanel = nullptr; // owned by Form, freed with this
    const int32_t* AreaID = nullptr;
    std::vector<TBagRecord> Bags;
    bool BagListSet = false;
    // Bags of the other deployment kind; nothing fills this list in this program.
    std::vector<TBagRecord> NSBags;
    bool NSBagListSet = false;
    TMapPointList NavPoints;
    TCoordConvert* Converter = nullptr;
    bool ReceiverNotSending = false;
    TLengthUnits LengthUnits = lu_meter;
    uint8_t GPSStatus = 0;
    const TBitmap& Marker(TMarker marker) const { return *Markers[marker]; }
    TSheet* PlottedSheet() const { return Plotted; }

private:
    // One overlay pass's progress through its list within a delivery.
    struct TPass {
        bool Done = false;
        bool InProgress = false;
        size_t Next = 0;
    };
    enum TPassKind { psBags, psNavPoints, psNSBags, psStations, PassCount };

    void MakeMarkers();
    void ResetPasses();
    // Plots items of a list of `count` until the slice has passed (at least
    // one per call) or the list is done.
    void RunPass(TPass& pass, size_t count, const TTimeWindow& slice,
                 const std::function<void(size_t)>& plot);
    void PlotMarker(TSheet& sheet, double lat, double lon, TMarker marker);
    void PlotBag(TSheet& sheet, const TBagRecord& bag);
    void PlotNSBag(TSheet& sheet, const TBagRecord& bag);
    bool AreaSelected() const { return AreaID != nullptr && *AreaID >= 1; }
    std::string DistanceText(double metres) const;

    std::array<std::unique_ptr<TBitmap>, MarkerCount> Markers;
    std::array<TPass, PassCount> Passes;
    TSheet* Plotted = nullptr;
};
