/*
 * Stamps a line with the GPS clock's time, or the local time while no GPS clock is set, in
 * two-digit fields followed by a space.
 */
#include "core/GPSTimeStamp.h"

#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/os/TClock.h"
#include "platform/rtl/TDateTime.h"

std::string GPSTimeStamp() {
    TGPSClock* clock = Globals().GPSClock;
    return FormatDateTime("yy/mm/dd hh:nn:ss ", clock != nullptr ? clock->GetGPSNow() : Now());
}
