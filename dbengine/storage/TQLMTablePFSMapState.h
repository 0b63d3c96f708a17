#pragma once

#include <cstdint>
#include <vector>

// One map page of a table's page map as its PFS map file lists it: where it
// is, and how many records the table pages it covers hold.
struct TQLMTablePFSMapItem {
    int32_t PageNo;
    int32_t RecordTotal;

    friend bool operator==(const TQLMTablePFSMapItem&, const TQLMTablePFSMapItem&) = default;
};

// A snapshot of a PFS map file's list, taken so that a transaction can put
// the map back when it rolls back.
struct TQLMTablePFSMapState {
    int32_t CoveredPageCount = 0;
    std::vector<TQLMTablePFSMapItem> Items;
};
