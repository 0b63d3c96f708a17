#pragma once

#include "devices/TRawRecord.h"

#include <cstdint>

// One entry of the cockpit's raw queue: a fix with the flags it is recorded with.
struct TRawQueueEntry {
    bool NewRow = false; // commit the row in edit before these values are written
    TRawRecord Record;
    uint8_t Status = 0;
    uint16_t PointType = 0;
};
