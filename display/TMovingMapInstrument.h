#pragma once

#include "display/MeasurementUnits.h"
#include "display/TBagRecord.h"
#include "display/TDirectionVector.h"
#include "display/TGeoPoint.h"
#include "display/TMapPointList.h"
#include "display/TNavPointRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCoordConvert;
class TForm;

// What the instrument manager needs of the moving map (instrument kind 3,
// panel 1): the map code that owns the map panel implements it. The manager
// feeds it the GPS state, shows and hides it, hands its drawing steps to the
// master timer and recentres it from the instrument tick.
class TMovingMapInstrument {
public:
    virtual ~TMovingMapInstrument() = default;

    virtual void SetGPSStatus(uint8_t status) = 0;
    virtual void SetReceiverNotSending(bool value) = 0;
    // Shows or hides the map panel.
    virtual void SetMapVisible(bool visible) = 0;
    // One time-boxed drawing pass; the callback of master-timer slot 3, which
    // it releases (SetSlotBusy false) when done.
    virtual void DrawSheetAction() = 0;
    // The aircraft's direction for the map's cursor.
    virtual void SetDirectionVector(const TDirectionVector& direction) = 0;
    virtual void CenterOn(const TGeoPoint& position) = 0;
    // Rewrites the map's data line (GPS state or distance to the target).
    virtual void UpdateDataLine() = 0;

    // What the cockpit's job handling gives the map to plot: the selected
    // area's identifier (read on every plot; bags show only while it is at
    // least 1), the area's bags (the map keeps its own list, which the cockpit
    // updates in place as bags are placed and retrieved) and the nav points.
    // After changing any of them the cockpit calls ReplotMap.
    virtual void SetAreaIDSource(const int32_t* areaID) = 0;
    virtual void SetBagList(std::vector<TBagRecord> bags) = 0;
    virtual std::vector<TBagRecord>& BagList() = 0;
    virtual void SetNavPoints(TMapPointList navPoints) = 0;
    // Delivers the finished sheets again so that the overlays are plotted anew.
    virtual void ReplotMap() = 0;
};

// What the map code is built with: the navigation form it places its panel
// on, the instruments' nav points and coordinate state (both outlive it) and
// the length units of its distance text.
struct TMovingMapSetup {
    TForm* Form = nullptr;
    const std::vector<TNavPointRecord>* NavPoints = nullptr;
    TCoordConvert* Converter = nullptr;
    TLengthUnits LengthUnits = lu_meter;
};

// Makes the map code with its panel built on the form (it may raise, e.g.
// when the map folder's frames table cannot be opened).
using TMovingMapFactory =
    std::function<std::unique_ptr<TMovingMapInstrument>(const TMovingMapSetup& setup)>;
