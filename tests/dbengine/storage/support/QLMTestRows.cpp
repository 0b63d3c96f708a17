/*
 * Turns record IDs into map keys and back, and answers navigation requests over such a map as a
 * record manager does.
 */
#include "tests/dbengine/storage/support/QLMTestRows.h"

#include <cstring>
#include <iterator>

uint64_t TestRowOrder(const TQLMRecordID& id) {
    // Page number above a 16-bit item number, so keys sort by page, then item: page 3, item 2
    // gives 3 << 16 | 2 = 196610.
    return (static_cast<uint64_t>(static_cast<uint32_t>(id.PageNo)) << 16) | id.PageItemNo;
}

TQLMRecordID TestRowID(uint64_t order) {
    return {static_cast<int32_t>(order >> 16), static_cast<uint16_t>(order & 0xFFFF)};
}

bool NavigateTestRows(const TQLMTestRows& rows, TQLMNavigationRequest& request) {
    auto found = rows.end();
    if (request.Mode == nmCurrent) {
        // A current-row request from the start or end reaches no row and ends as not applicable.
        if (!request.FromStart && !request.FromEnd)
            found = rows.find(TestRowOrder(request.RecordID));
    } else if (request.Mode == nmNext) {
        if (request.FromStart)
            found = rows.begin();
        else if (!request.FromEnd)
            found = rows.upper_bound(TestRowOrder(request.RecordID));
        if (found == rows.end()) {
            request.Result = nrEOF;
            return false;
        }
    } else {
        auto after =
            request.FromEnd ? rows.end() : rows.lower_bound(TestRowOrder(request.RecordID));
        if (request.FromStart || after == rows.begin()) {
            request.Result = nrBOF;
            return false;
        }
        found = std::prev(after);
    }
    if (found == rows.end()) {
        request.Result = nrNotApplicable;
        return false;
    }
    request.RecordID = TestRowID(found->first);
    std::memcpy(request.RecordBuffer, found->second.data(), found->second.size());
    // Cleared so the next request moves on from the returned RecordID.
    request.FromStart = 0;
    request.FromEnd = 0;
    request.Result = nrFound;
    return true;
}
