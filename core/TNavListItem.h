#pragma once

#include <cstdint>
#include <string>

// One entry of the cockpit's nav list (and of the area's navpoint list): a
// bag or a navpoint with the position the pilot steers to.
struct TNavListItem {
    static constexpr size_t MaxNameLength = 40;
    enum : uint8_t { kNavPoint = 0, kBag = 1 };

    std::string Name;      // display name, at most MaxNameLength characters
    int32_t ListIndex = 0; // the item's line in the display list (navpoint list: its number)
    uint8_t Kind = kNavPoint;
    uint8_t Reserved = 0;
    uint8_t IsPlaced = 0;
    uint8_t IsRetrieved = 0;
    int32_t PointID = -1; // bag point ID, or the navpoint's nearest bag ID
    int32_t LineID = -1;  // line ID, or the navpoint's nearest line ID
    double Lati = 0;      // a placed, unretrieved bag: where it was placed
    double Longi = 0;
    double Alti = 0;
    uint8_t Selectable = 0; // still to be done in flight mode
    int32_t OrderNo = -1;   // flight item order number; -1 for a plain navpoint

    void SetName(const std::string& name) { Name = name.substr(0, MaxNameLength); }
};
