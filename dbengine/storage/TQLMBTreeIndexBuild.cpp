// The build of a new index over a table's rows. Row by row, each key goes
// down from the root to a leaf anywhere in the tree: over a million rows
// that is a cache miss or more per level and a leaf's entries moved for
// each. A result table's index takes the keys sorted instead, each behind
// the one before, in the leaf the insert before went to.
//
// Both builds must read the same, ties included. Row by row, a key equal to
// one in the tree goes in where the search within its leaf first meets an
// equal key: the second of two equal keys goes in front of the first, and a
// third lands anywhere in their run. Taken sorted, equal keys in storage
// order, the second again goes in front of the first, so the sorted build
// serves only rows where no key is there more than twice; others are put in
// row by row, in storage order, as before.
//
// Keys that hold the places of memo texts are compared by those texts, read
// from the table's BLOB file: at places that follow no order once the keys
// are sorted. Their sort (TQLMRowSort) reads each text once, in storage
// order, and carries it; both builds then compare the keys by where the
// sort put them.
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/storage/QLMBTreeIndexHelpers.h"
#include "dbengine/storage/TQLMBTreeIndex.h"
#include "dbengine/storage/TQLMBTreePage.h"
#include "dbengine/storage/TQLMIndexedTable.h"
#include "dbengine/storage/TQLMKeyRanks.h"
#include "dbengine/storage/TQLMKeySortOrder.h"
#include "dbengine/storage/TQLMKeyTexts.h"
#include "dbengine/storage/TQLMNavigationRequest.h"
#include "dbengine/storage/TQLMPageManager.h"
#include "dbengine/storage/TQLMRowSort.h"
#include "dbengine/storage/TQLMTieOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using TSortPrefix = TQLMCollation::TSortPrefix;

// The keys, record IDs, sort entries and order of a sorted build held at
// once; a table with more is built row by row from there on. A result's
// sort takes its rows before they are stored instead (TQLMSortedRows).
constexpr size_t kMaxCollectedBytes = size_t{64} << 20;

// The first rows whose keys are looked at for ties before all are sorted.
constexpr size_t kTiesSample = 2048;
// Entries a build in key order puts in between two settlings of its pages.
constexpr size_t kKeyOrderSettleEntries = 8192;
// Keys handed to a sort by texts between two looks at the statement's
// interrupt.
constexpr size_t kSortRowsBetweenInterruptChecks = 1024;

// The rows in key order, equal keys in storage order: the keys copied next
// to their row numbers, so that the sort reads them in place.
template <size_t N>
std::vector<uint32_t> SortedRows(const TQLMBTreeKeyRef& keyRef, const std::vector<uint8_t>& keys,
                                 size_t count) {
    struct TEntry {
        uint8_t Key[N];
        uint32_t Row;
    };
    const size_t keySize = static_cast<size_t>(keyRef.KeySize);
    std::vector<TEntry> entries(count);
    for (size_t row = 0; row < count; ++row) {
        std::memcpy(entries[row].Key, keys.data() + row * keySize, keySize);
        entries[row].Row = static_cast<uint32_t>(row);
    }
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        const int c = keyRef.CompareKeys(a.Key, b.Key);
        return c != 0 ? c < 0 : a.Row < b.Row;
    });
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = entries[i].Row;
    return order;
}

// The rows in key order, equal keys in storage order, sorted on the sort
// prefixes of their leading texts, made once per row: keys are compared
// whole only where those are equal.
std::vector<uint32_t> SortedRowsByPrefix(const TQLMBTreeKeyRef& keyRef,
                                         const std::vector<uint8_t>& keys,
                                         const std::vector<TSortPrefix>& prefixes, size_t count) {
    struct TEntry {
        TSortPrefix Prefix;
        uint32_t Row;
    };
    const size_t keySize = static_cast<size_t>(keyRef.KeySize);
    const auto keyAt = [&](uint32_t row) { return keys.data() + row * keySize; };
    std::vector<TEntry> entries(count);
    for (size_t row = 0; row < count; ++row)
        entries[row] = {prefixes[row], static_cast<uint32_t>(row)};
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        if (a.Prefix != b.Prefix)
            return a.Prefix < b.Prefix;
        const int c = keyRef.CompareKeys(keyAt(a.Row), keyAt(b.Row));
        return c != 0 ? c < 0 : a.Row < b.Row;
    });
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = entries[i].Row;
    return order;
}

std::vector<uint32_t> SortedRowsByIndex(const TQLMBTreeKeyRef& keyRef,
                                        const std::vector<uint8_t>& keys, size_t count) {
    const size_t keySize = static_cast<size_t>(keyRef.KeySize);
    const auto keyAt = [&](uint32_t row) { return keys.data() + row * keySize; };
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), uint32_t{0});
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = keyRef.CompareKeys(keyAt(a), keyAt(b));
        return c != 0 ? c < 0 : a < b;
    });
    return order;
}

class TRanksInUse {
public:
    TRanksInUse(TQLMBTreeKeyRef& keyRef, const TQLMKeyRanks& ranks) : keyRef_(keyRef) {
        keyRef.UseRanks(&ranks);
    }
    ~TRanksInUse() { keyRef_.UseRanks(nullptr); }
    TRanksInUse(const TRanksInUse&) = delete;
    TRanksInUse& operator=(const TRanksInUse&) = delete;

private:
    TQLMBTreeKeyRef& keyRef_;
};

} // namespace

void TQLMBTreeIndex::InsertTableRows(int32_t sessionID, TQLMCursor& cursor) {
    TQLMIndexedTable& table = TableOf(indexManager_);
    // Rows a sort stored in this index's order are taken in that order.
    if (!indexDef_.Unique && !indexDef_.Primary)
        if (const std::optional<TQLMRowsInKeyOrder> rows = table.TakeRowsInKeyOrder(indexDef_)) {
            InsertRowsInKeyOrder(sessionID, *rows);
            return;
        }
    const bool sorted = table.BuildsIndexesInKeyOrder() && !indexDef_.Unique &&
                        !indexDef_.Primary &&
                        QLMShortcuts::On(QLMShortcuts::TShortcut::KeyOrderBuild);
    const auto keySize = static_cast<size_t>(keyRef_.KeySize);
    // A sort by prefixes holds a prefix and an entry of the sort per row;
    // rows that fit only without them are sorted without them.
    bool prefixed = UsesSortPrefixes();
    const size_t sortEntry = keySize <= 8 ? 12 : keySize <= 16 ? 20 : 0;
    const size_t plainRow = keySize + sizeof(TQLMRecordID) + sortEntry + sizeof(uint32_t);
    const size_t prefixedRow =
        keySize + sizeof(TQLMRecordID) + 2 * sizeof(TSortPrefix) + 3 * sizeof(uint32_t);
    std::vector<uint8_t> keys;
    std::vector<TQLMRecordID> recordIDs;
    bool collecting = sorted && keySize > 0;

    // Every row in storage order.
    TQLMMemoryBlock record(std::max(table.GetRecordBufferSize(), cursor.RecordBufferSize), true);
    TQLMNavigationRequest request;
    request.SessionID = sessionID;
    request.RecordBuffer = record.Get();
    request.FromStart = 1;
    size_t sinceSettled = 0;
    for (;;) {
        // A sort reads every row here, before it sorts what it collected
        // (at most kMaxCollectedBytes).
        TQLMInterrupt::Check();
        request.Mode = nmNext;
        table.NavigateRecords(request);
        // A move that failed is no end of the rows: the index would miss
        // those after it.
        if (request.Failure)
            std::rethrow_exception(request.Failure);
        if (request.Result != nrFound)
            break;
        if (prefixed && (recordIDs.size() + 1) * prefixedRow > kMaxCollectedBytes)
            prefixed = false;
        if (collecting && (recordIDs.size() + 1) * plainRow > kMaxCollectedBytes) {
            for (size_t i = 0; i < recordIDs.size(); ++i) {
                InsertKeyBytes(sessionID, recordIDs[i], keys.data() + i * keySize);
                SettleNowAndThen(sessionID, sinceSettled);
            }
            collecting = false;
            keys = {};
            recordIDs = {};
        }
        if (collecting) {
            const uint8_t* key = KeyInto(firstKey_, record.Get());
            keys.insert(keys.end(), key, key + keySize);
            recordIDs.push_back(request.RecordID);
        } else {
            InsertRecordKey(sessionID, request.RecordID, record.Get());
            SettleNowAndThen(sessionID, sinceSettled);
        }
        request.FromStart = 0;
        request.FromEnd = 0;
    }
    if (collecting)
        InsertCollectedKeys(sessionID, keys, recordIDs, prefixed);
}

// A build row by row leaves its pages to storage now and then, as a build in
// key order does: an index over many rows would hold them all in memory
// until the build ends.
void TQLMBTreeIndex::SettleNowAndThen(int32_t sessionID, size_t& sinceSettled) {
    if (++sinceSettled <= kKeyOrderSettleEntries)
        return;
    ForgetLeafPlace();
    TableOf(indexManager_).SettleIndexPages(sessionID);
    sinceSettled = 0;
}

void TQLMBTreeIndex::InsertCollectedKeys(int32_t sessionID, const std::vector<uint8_t>& keys,
                                         const std::vector<TQLMRecordID>& recordIDs,
                                         bool prefixed) {
    const size_t count = recordIDs.size();
    if (count == 0)
        return;
    if (SortsTextsOnce()) {
        InsertKeysByTheirTexts(sessionID, keys, recordIDs, prefixed);
        return;
    }
    const auto keySize = static_cast<size_t>(keyRef_.KeySize);
    std::vector<TSortPrefix> prefixes;
    if (prefixed) {
        TAllColumns all(keyRef_, 0);
        prefixes.resize(count);
        for (size_t row = 0; row < count; ++row)
            prefixes[row] = keyRef_.SortPrefix(keys.data() + row * keySize);
    }
    const auto sorted = [&](size_t rows) {
        TAllColumns all(keyRef_, 0);
        if (!prefixes.empty())
            return SortedRowsByPrefix(keyRef_, keys, prefixes, rows);
        if (keySize <= 8)
            return SortedRows<8>(keyRef_, keys, rows);
        if (keySize <= 16)
            return SortedRows<16>(keyRef_, keys, rows);
        return SortedRowsByIndex(keyRef_, keys, rows);
    };
    // A key there three times among the first rows is so among all: rows
    // with many equal keys are not sorted in vain, unless their order is
    // played.
    const bool played = PlaysTieOrder();
    const bool sampleFewTies =
        count <= kTiesSample || played || FewTies(sorted(kTiesSample), keys, keySize, prefixes);
    if (sampleFewTies) {
        const std::vector<uint32_t> order = sorted(count);
        if (played && !FewTies(order, keys, keySize, prefixes)) {
            TAllColumns all(keyRef_, 0);
            std::vector<bool> equalToBefore(count, false);
            for (size_t i = 1; i < count; ++i)
                equalToBefore[i] =
                    (prefixes.empty() || prefixes[order[i]] == prefixes[order[i - 1]]) &&
                    keyRef_.CompareKeys(keys.data() + order[i - 1] * keySize,
                                        keys.data() + order[i] * keySize) == 0;
            AppendInPlayedOrder(sessionID, TQLMTieOrder::Ranks(order, equalToBefore), keys,
                                recordIDs);
            return;
        }
        if (FewTies(order, keys, keySize, prefixes)) {
            // A key whose prefix differs from the one before is greater.
            // Keys compared in place are compared with the one before once
            // here, rather than searched for in their leaf where they tie.
            const bool inPlace = !keyRef_.ComparesTextsByPlace();
            std::vector<TKnownPlace> known(prefixes.empty() && !inPlace ? 0 : count, kpUnknown);
            TAllColumns all(keyRef_, 0);
            for (size_t i = 1; i < known.size(); ++i)
                if (!prefixes.empty() && prefixes[order[i]] != prefixes[order[i - 1]])
                    known[i] = kpGreatest;
                else if (inPlace)
                    known[i] = keyRef_.CompareKeys(keys.data() + order[i - 1] * keySize,
                                                   keys.data() + order[i] * keySize) == 0
                                   ? kpEqualToLast
                                   : kpGreatest;
            AppendInKeyOrder(sessionID, order, keys, recordIDs, known);
            return;
        }
    }
    for (size_t row = 0; row < count; ++row)
        InsertKeyBytes(sessionID, recordIDs[row], keys.data() + row * keySize);
}

bool TQLMBTreeIndex::FewTies(const std::vector<uint32_t>& order, const std::vector<uint8_t>& keys,
                             size_t keySize, const std::vector<TSortPrefix>& prefixes) {
    TAllColumns all(keyRef_, 0);
    for (size_t i = 2; i < order.size(); ++i)
        if ((prefixes.empty() || prefixes[order[i - 2]] == prefixes[order[i]]) &&
            keyRef_.CompareKeys(keys.data() + order[i - 2] * keySize,
                                keys.data() + order[i] * keySize) == 0)
            return false;
    return true;
}

void TQLMBTreeIndex::InsertKeysByTheirTexts(int32_t sessionID, const std::vector<uint8_t>& keys,
                                            const std::vector<TQLMRecordID>& recordIDs,
                                            bool prefixed) {
    const size_t count = recordIDs.size();
    const auto keySize = static_cast<size_t>(keyRef_.KeySize);
    const TQLMKeySortOrder sortOrder(keyRef_, prefixed);
    TQLMIndexedTable& table = TableOf(indexManager_);
    TQLMRowSort sort(sortOrder, {table.SortBudgetBytes(), -1, count});
    std::string sortKey;
    for (size_t row = 0; row < count; ++row) {
        if (row % kSortRowsBetweenInterruptChecks == 0)
            TQLMInterrupt::Check();
        const uint8_t* key = keys.data() + row * keySize;
        sortKey.assign(reinterpret_cast<const char*>(key), keySize);
        keyRef_.AppendCarriedTexts(key, sortKey);
        sort.Add(reinterpret_cast<const uint8_t*>(sortKey.data()),
                 static_cast<uint32_t>(sortKey.size()), nullptr, 0u);
    }
    std::vector<uint32_t> order;
    std::vector<bool> equalToBefore;
    order.reserve(count);
    equalToBefore.reserve(count);
    sort.Merge([&](const TQLMSortedRow& sorted) {
        order.push_back(sorted.Row);
        equalToBefore.push_back(sorted.EqualToBefore);
    });
    table.NoteSortRuns(sort.Runs());
    bool fewTies = true;
    for (size_t i = 2; i < count && fewTies; ++i)
        fewTies = !(equalToBefore[i] && equalToBefore[i - 1]);
    // Keys put in in a played order are not compared at all.
    if (!fewTies && PlaysTieOrder()) {
        AppendInPlayedOrder(sessionID, TQLMTieOrder::Ranks(order, equalToBefore), keys, recordIDs);
        return;
    }
    const TQLMKeyRanks ranks(keys.data(), keySize, count, order, equalToBefore);
    TRanksInUse use(keyRef_, ranks);
    if (fewTies) {
        std::vector<TKnownPlace> known(count, kpUnknown);
        for (size_t i = 1; i < count; ++i)
            known[i] = equalToBefore[i] ? kpEqualToLast : kpGreatest;
        AppendInKeyOrder(sessionID, order, keys, recordIDs, known);
        return;
    }
    for (size_t row = 0; row < count; ++row)
        InsertKeyBytes(sessionID, recordIDs[row], keys.data() + row * keySize);
}

bool TQLMBTreeIndex::SortsTextsOnce() const {
    return keyRef_.ComparesTextsByPlace() && keyRef_.Texts() != nullptr &&
           QLMShortcuts::On(QLMShortcuts::TShortcut::SortTextsOnce);
}

bool TQLMBTreeIndex::PlaysTieOrder() const {
    return QLMShortcuts::On(QLMShortcuts::TShortcut::RankedTieOrder);
}

void TQLMBTreeIndex::AppendInPlayedOrder(int32_t sessionID, const std::vector<uint32_t>& ranks,
                                         const std::vector<uint8_t>& keys,
                                         const std::vector<TQLMRecordID>& recordIDs) {
    const std::vector<uint32_t> order = TQLMTieOrder::Order(ranks, TieGeometry());
    AppendInKeyOrder(sessionID, order, keys, recordIDs,
                     std::vector<TKnownPlace>(order.size(), kpLast));
}

TQLMTieOrder::TGeometry TQLMBTreeIndex::TieGeometry() const {
    TQLMTieOrder::TGeometry geometry;
    geometry.PageSize = IndexPageManager().PageSize();
    geometry.HeaderSize = TQLMBTreePage::HeaderSize;
    geometry.LeafEntrySize = keyRef_.KeySize + keyRef_.LeafPayloadSize;
    geometry.NodeEntrySize = keyRef_.KeySize + TQLMBTreePage::NodePayloadSize;
    return geometry;
}

// A key led by a text is sorted on its prefix first.
bool TQLMBTreeIndex::UsesSortPrefixes() const {
    return keyRef_.HasSortPrefix() && QLMShortcuts::On(QLMShortcuts::TShortcut::SortPrefixes);
}

void TQLMBTreeIndex::AppendInKeyOrder(int32_t sessionID, const std::vector<uint32_t>& order,
                                      const std::vector<uint8_t>& keys,
                                      const std::vector<TQLMRecordID>& recordIDs,
                                      const std::vector<TKnownPlace>& known) {
    ForgetRemovalPlace();
    const auto keySize = static_cast<size_t>(keyRef_.KeySize);
    TAllColumns all(keyRef_, 0);
    TAppendPlace place;
    for (size_t i = 0; i < order.size(); ++i) {
        const uint32_t row = order[i];
        AppendKey(sessionID, place, keys.data() + row * keySize, recordIDs[row],
                  i < known.size() ? known[i] : kpUnknown);
    }
    place.Leaf.reset();
    ForgetLeafPlace();
}

void TQLMBTreeIndex::AppendKey(int32_t sessionID, TAppendPlace& place, const uint8_t* key,
                               const TQLMRecordID& recordID, TKnownPlace known) {
    // The pages left behind go to storage now and then, the leaf let go
    // first: a build holds few pages however many it fills.
    if (++place.SinceSettled > kKeyOrderSettleEntries) {
        TQLMInterrupt::Check();
        place.Leaf.reset();
        ForgetLeafPlace();
        TableOf(indexManager_).SettleIndexPages(sessionID);
        place.SinceSettled = 0;
    }
    // A key whose place is known goes there uncompared: comparing a memo's
    // key would read both texts.
    // The key before went into this leaf, last.
    const bool stayed = place.Leaf && place.Changes == pageChanges_;
    if (!stayed) {
        place.Leaf.reset();
        if (known == kpLast)
            DescendToLastLeaf(sessionID, place.Path, place.Leaf);
        else
            DescendToLeaf(sessionID, key, place.Path, place.Leaf);
    }
    place.Changes = pageChanges_;
    if (known == kpGreatest || known == kpLast)
        place.Leaf->InsertGreatestEntry(sessionID, key, place.Path, recordID);
    else if (known == kpEqualToLast && stayed)
        place.Leaf->InsertEntryBeforeLast(sessionID, key, place.Path, recordID);
    else
        place.Leaf->InsertEntry(sessionID, key, place.Path, recordID);
}

void TQLMBTreeIndex::DescendToLastLeaf(int32_t sessionID, TQLMKeyPath& above,
                                       std::optional<TQLMBTreePage>& leaf) {
    ForgetLeafPlace();
    above.Clear();
    OpenRootPage(sessionID, leaf);
    while (!leaf->IsLeaf()) {
        if (above.CurrentLevel >= TQLMKeyPath::MaxLevels - 1)
            RaiseDamagedStructure(leaf->GetPageNo());
        const int32_t count = leaf->Count();
        above.Push(leaf->GetPageNo(), count - 1, count);
        const int32_t childNo = leaf->ChildPageAt(count - 1);
        leaf.reset();
        leaf.emplace(*this, sessionID, childNo);
        if (leaf->IsRoot())
            RaiseDamagedStructure(childNo);
    }
}
