#pragma once

#include "platform/rtl/TDateTime.h"
#include "platform/rtl/TObject.h"

// What the cockpit's close sequence asks of a raw-data store: the stores answer
// to it, and tests put stand-ins in their place. The store's file-check thread
// reports its end through the cockpit's ThreadTerminated with the store as sender.
class TRawStoreControl : public TObject {
public:
    // Hands the stored raw data over to the job tables.
    virtual void PostRawDataToJobs(TDateTime gpsNow, bool skipIndexing, bool verify) = 0;
    virtual void StopFileCheckThread() = 0;
};
