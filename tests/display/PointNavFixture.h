#pragma once

#include "DisplayTestUtil.h"
#include "core/TCoordConvert.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "display/PointNavIcons.h"
#include "display/ProgramResources.h"
#include "display/TGeoPoint.h"
#include "platform/gui/TForm.h"
#include "tests/core/CoreFixture.h"

#include <string>

// A test machine for the guidance instruments: the core's sandbox and virtual
// clock, a GPS clock and master timer, the icons registered and a 320 x 240
// form to put panels on.
class PointNavFixture : public CoreTest {
protected:
    static constexpr TGeoPoint Home{49.21, -122.69, 100, 0};

    PointNavFixture() {
        globals->GPSClock = &gps;
        globals->MasterTimer = &timer;
        RegisterPointNavIcons();
        form.SetBorderStyle(bsNone);
        form.SetBounds(0, 0, 320, 240);
    }
    ~PointNavFixture() override {
        ClearProgramResources();
        globals->MasterTimer = nullptr;
        globals->GPSClock = nullptr;
    }

    // `p` moved by metres north and east, on the same metric the panel uses
    // with its coordinate state's origin at Home and the aircraft near Home.
    static TGeoPoint Moved(const TGeoPoint& p, double north, double east) {
        TCoordConvert c;
        c.SetOrigin({Home.Lati, Home.Longi, 0, 0});
        const double perLat = c.UpdateMetersPerDegree();
        const double perLon = perLat * c.LongitudeScaleRatio({Home.Lati, Home.Longi, 0, 0});
        return {p.Lati + north / perLat, p.Longi + east / perLon, p.Alti, p.Time};
    }

    // A coordinate state centred on Home whose extrapolation is current.
    static void Prepare(TCoordConvert& converter) {
        converter.SetOrigin({Home.Lati, Home.Longi, 0, 0});
        converter.ExtrapolationStale = false;
    }

    TGPSClock gps;
    TMasterTimer timer{nullptr, gps};
    TForm form{nullptr};
};
