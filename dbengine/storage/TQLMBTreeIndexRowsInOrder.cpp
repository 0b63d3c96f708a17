// A result table's index built over rows a sort stored in the index's order
// (TQLMSortedRows), or over rows stored as they came whose keys it sorted:
// the index holds equal keys in the order the sort gave them, that of their
// arrival, where it asks so (TiesAsGiven: the rows of an ORDER BY); else in
// the order a build over the rows as they came gives: keys there at most
// twice with the second of two in front of the first, keys there more often
// in the order a row-by-row build leaves them (TQLMTieOrder), and with that
// shortcut off, row by row in the order the rows came. Rows of equal keys
// are stored in the order they came, so a pair is read one behind the other
// and a larger group within its own stretch of the rows.
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/QLMBTreeIndexHelpers.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMTieOrder.h"

#include <exception>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// The places of the sorted rows in the order the index holds them, where
// no key is there more than twice: a pair swapped. Empty where a key is
// there three times or more.
std::vector<uint32_t> PlacesOfFewTies(const std::vector<bool>& equalToBefore) {
    const size_t count = equalToBefore.size();
    std::vector<uint32_t> places(count);
    std::iota(places.begin(), places.end(), uint32_t{0});
    for (size_t i = 1; i < count; ++i) {
        if (!equalToBefore[i])
            continue;
        if (i >= 2 && equalToBefore[i - 1])
            return {};
        std::swap(places[i - 1], places[i]);
    }
    return places;
}

// Each row's place among the sorted rows.
std::vector<uint32_t> PlaceOfRow(const std::vector<uint32_t>& order) {
    std::vector<uint32_t> placeOf(order.size());
    for (size_t place = 0; place < order.size(); ++place)
        placeOf[order[place]] = static_cast<uint32_t>(place);
    return placeOf;
}

} // namespace

void TQLMBTreeIndex::InsertRowsInKeyOrder(int32_t sessionID, const TQLMRowsInKeyOrder& sorted) {
    TQLMIndexedTable& table = TableOf(indexManager_);
    TAllColumns all(keyRef_, 0);
    const size_t count = sorted.Arrival.size();
    TQLMMemoryBlock record(table.GetRecordBufferSize(), true);
    TQLMNavigationRequest request;
    request.SessionID = sessionID;
    request.RecordBuffer = record.Get();
    const auto keySize = static_cast<size_t>(keyRef_.KeySize);
    const bool keysKept = sorted.Keys.size() == count * keySize;
    // The record of a place in key order.
    const auto idOf = [&](uint32_t place) {
        return table.RecordIDOfPlace(sorted.StoredAsCame ? sorted.Arrival[place] : place);
    };
    const auto keyAt = [&](uint32_t place) -> const uint8_t* {
        if (keysKept)
            return sorted.Keys.data() + place * keySize;
        request.Mode = nmCurrent;
        request.RecordID = idOf(place);
        table.NavigateRecords(request);
        if (request.Failure)
            std::rethrow_exception(request.Failure);
        if (request.Result != nrFound)
            throw EQLMException(10127, "Error retreiving record");
        return KeyInto(firstKey_, record.Get());
    };
    std::vector<uint32_t> places;
    if (sorted.TiesAsGiven) {
        places.resize(count);
        std::iota(places.begin(), places.end(), uint32_t{0});
    } else {
        places = PlacesOfFewTies(sorted.EqualToBefore);
    }
    if (places.empty() && count > 0) {
        const std::vector<uint32_t> placeOf = PlaceOfRow(sorted.Arrival);
        if (!PlaysTieOrder()) {
            // The plain way: row by row, in the order the rows came.
            for (size_t row = 0; row < count; ++row) {
                TQLMInterrupt::Check();
                InsertKeyBytes(sessionID, idOf(placeOf[row]), keyAt(placeOf[row]));
            }
            return;
        }
        const std::vector<uint32_t> played = TQLMTieOrder::Order(
            TQLMTieOrder::Ranks(sorted.Arrival, sorted.EqualToBefore), TieGeometry());
        places.resize(count);
        for (size_t i = 0; i < count; ++i)
            places[i] = placeOf[played[i]];
    }
    ForgetRemovalPlace();
    TAppendPlace place;
    for (const uint32_t at : places)
        AppendKey(sessionID, place, keyAt(at), idOf(at), kpLast);
    place.Leaf.reset();
    ForgetLeafPlace();
}
