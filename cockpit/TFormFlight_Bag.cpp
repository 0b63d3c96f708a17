#include "cockpit/TFormFlight_Bag.h"

#include "cockpit/TAppIdleThread.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TInstrumentThread.h"

TFormFlight_Bag::TFormFlight_Bag(TComponent* owner) : TComponent(owner) {}

TFormFlight_Bag::~TFormFlight_Bag() {
    // The handlers must not run on a form that is going; the threads may still
    // be waiting to hand one over while we wait for their end.
    Destroying = true;
    EndThreads();
}
