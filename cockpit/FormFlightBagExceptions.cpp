// The navigation form's exception handlers: the last line for failures of the
// cycle, the pacing handlers and the master timer's slots.

#include "cockpit/TFormFlight_Bag.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"

void TFormFlight_Bag::fApplicationException(TObject* /*Sender*/, const std::exception& E) {
    LogException(&E, E.what());
    ShowMessageFmt("Error: %s", E.what());
    if (TGPSClock* clock = Globals().GPSClock)
        clock->Delay(BagConstants().APP_ERROR_DELAY, false);
}

void TFormFlight_Bag::fApplicationSilentException(TObject* /*Sender*/, const std::exception& E) {
    LogException(&E, E.what());
    ShowMessageFmt("Error Encountered and Recorded. Trying to continue");
}

void TFormFlight_Bag::fExtrapThreadException(TObject* /*Sender*/, const std::exception& E) {
    LogException(&E, E.what());
    JobErrorPending = true;
}
