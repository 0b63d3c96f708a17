// A result table's index built while its rows are written anew in the
// index's order. The rows, sorted whole outside memory (TQLMRowSort), go
// one after another into new storage; the index then holds them in the
// order a build over the rows as they came gives: keys there at most twice
// with the second of two in front of the first, keys there more often in
// the order a row-by-row build leaves them (TQLMTieOrder), and with that
// shortcut off, row by row in the order the rows came. Rows of equal keys
// are written in the order they came, so a pair is read one behind the
// other and a larger group within its own stretch of the rows.
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/storage/QLMBTreeIndexHelpers.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMRowSort.h"
#include "dbengine/storage/TQLMTieOrder.h"

#include <cstring>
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

void TQLMBTreeIndex::InsertRowsInKeyOrder(int32_t sessionID, TQLMRowSort& sort,
                                          TQLMRowsInKeyOrder& rows) {
    TAllColumns all(keyRef_, 0);
    const size_t count = sort.Rows();
    // Per place in key order: the row as it came, and whether its key
    // equals the one before. The place is the row's number in the new
    // storage.
    std::vector<uint32_t> order;
    std::vector<bool> equalToBefore;
    order.reserve(count);
    equalToBefore.reserve(count);
    // The key's memo texts the sort carries are written anew beside the
    // rows: read in key order, they are then read one after another rather
    // than each at its place among the texts as they came.
    const bool textsAnew = QLMShortcuts::On(QLMShortcuts::TShortcut::KeyTextsAnew);
    std::vector<uint8_t> written(sort.RecordSize());
    sort.Merge([&](uint32_t row, const uint8_t* /*key*/, const uint8_t* record, bool equal) {
        order.push_back(row);
        equalToBefore.push_back(equal);
        if (!textsAnew || written.empty()) {
            rows.Append(record);
            return;
        }
        std::memcpy(written.data(), record, written.size());
        sort.VisitCarriedTexts(record, [&](int32_t fieldNo, std::string_view text) {
            rows.StoreTextAnew(written.data(), fieldNo, text);
        });
        rows.Append(written.data());
    });

    TQLMMemoryBlock record(TableOf(indexManager_).GetRecordBufferSize(), true);
    const auto keyAt = [&](uint32_t place) {
        rows.Read(place, record.Get());
        return KeyInto(firstKey_, record.Get());
    };
    std::vector<uint32_t> places = PlacesOfFewTies(equalToBefore);
    if (places.empty() && count > 0) {
        if (!PlaysTieOrder()) {
            // The plain way: row by row, in the order the rows came.
            std::vector<bool>().swap(equalToBefore);
            const std::vector<uint32_t> placeOf = PlaceOfRow(order);
            for (size_t row = 0; row < count; ++row) {
                TQLMInterrupt::Check();
                InsertKeyBytes(sessionID, rows.IDOf(placeOf[row]), keyAt(placeOf[row]));
            }
            rows.Keep();
            return;
        }
        const std::vector<uint32_t> played =
            TQLMTieOrder::Order(TQLMTieOrder::Ranks(order, equalToBefore), TieGeometry());
        std::vector<bool>().swap(equalToBefore);
        const std::vector<uint32_t> placeOf = PlaceOfRow(order);
        places.resize(count);
        for (size_t i = 0; i < count; ++i)
            places[i] = placeOf[played[i]];
    }
    std::vector<uint32_t>().swap(order);
    ForgetRemovalPlace();
    TAppendPlace place;
    for (const uint32_t at : places)
        AppendKey(sessionID, place, keyAt(at), rows.IDOf(at), kpLast);
    place.Leaf.reset();
    ForgetLeafPlace();
    rows.Keep();
}
