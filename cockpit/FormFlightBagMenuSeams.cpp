// Actions the pad reaches that belong to the settings menus and status lists,
// which are built on their own. Until they are, choosing them says so.

#include "cockpit/CockpitErrors.h"
#include "cockpit/TFormFlight_Bag.h"

void TFormFlight_Bag::ShowMapScaleList(const std::string&) {
    throw EMainFormError("The map scale list is not built yet");
}

void TFormFlight_Bag::HandleStatsRequest() {
    throw EMainFormError("The statistics list is not built yet");
}
