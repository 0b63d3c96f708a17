#pragma once

#include <cstdint>

// What a leaf's merge attempt found of its siblings when neither took its
// entries: which pages they were and the room each had for the leaf's
// entries (in bytes). While none of these pages changes, a later attempt of
// the same leaf can be decided from this without fetching the siblings.
struct TQLMBTreeSiblingRoom {
    int32_t LeafPageNo = -1;
    int32_t PriorPageNo = -1;
    int32_t NextPageNo = -1;
    int64_t PriorRoom = 0;
    int64_t NextRoom = 0;
    // The index's count of allocated and freed pages at the attempt.
    uint64_t PageChanges = 0;
};
