#pragma once

#include "platform/paradox/TTable.h"

// The columns and key of the cockpit's raw fix store (RAWDATA.DB), for the
// benchmarks that load such a table.
inline void DefineRawFixTable(TTable& table) {
    TFieldDefs& f = table.FieldDefs();
    f.Add("RawID", ftInteger);
    f.Add("GPSNow", ftDateTime);
    f.Add("Lati", ftFloat);
    f.Add("Longi", ftFloat);
    f.Add("Alti", ftFloat);
    f.Add("PointType", ftInteger);
    f.Add("LatiSD", ftFloat);
    f.Add("LongiSD", ftFloat);
    f.Add("AltiSD", ftFloat);
    f.Add("Status", ftInteger);
    f.Add("Filled", ftBoolean);
    table.IndexDefs().Add("", "RawID", ixPrimary | ixUnique);
}
