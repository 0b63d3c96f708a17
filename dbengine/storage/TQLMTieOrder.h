#pragma once

#include <cstdint>
#include <vector>

// The order in which an index built row by row holds its keys, worked out
// from the keys' ranks alone, without the index: where many keys are equal,
// a row-by-row build puts each in front of the equal key its searches meet
// first, which depends on how its pages happen to be filled and split. This
// plays that build over plain arrays of ranks with the same page geometry,
// the same binary searches, split points and separators (TQLMBTreeIndex's
// InsertKeyBytes, TQLMBTreePageController, TQLMBTreeNodeController), so
// that an index whose keys are then put in in that order, each behind the
// last, reads as the row-by-row build would. A change to how the B-tree
// searches or splits is a change here too: the shortcut switch
// RankedTieOrder compares the two.
class TQLMTieOrder {
public:
    // Bytes of an index page, of its header, and of a leaf's and an inner
    // page's entries.
    struct TGeometry {
        int32_t PageSize = 0;
        int32_t HeaderSize = 0;
        int32_t LeafEntrySize = 0;
        int32_t NodeEntrySize = 0;
    };

    // The rows in the order a row-by-row build of an empty index holds
    // them, the rows put in in row order; ranks[row] orders the rows' keys
    // (equal keys, equal ranks).
    static std::vector<uint32_t> Order(const std::vector<uint32_t>& ranks,
                                       const TGeometry& geometry);
};
