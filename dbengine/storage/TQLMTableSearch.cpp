/*
 * Finds the next record of a table that meets a set of conditions, or gathers every such record
 * into the request's bitmap. Run collects the request's and the cursor's conditions, lets the
 * index manager extract index conditions from the expressions, and merges each index's conditions
 * so that a contradiction ends the search before any read. It then picks one index condition, with
 * at most one partner bound on the same index, to drive the scan, and runs one of four scans.
 * conditions_ holds the merged index conditions first, grouped by index, then the expressions;
 * primary_ and partner_ point into it, and every condition they do not serve is tested on each
 * record read into buffer_. Extracted conditions are put back when Run ends, or by the destructor
 * when an error leaves Run.
 */
#include "dbengine/storage/TQLMTableSearch.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMRecordIDArray.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"
#include "dbengine/storage/TQLMBaseIndexManager.h"
#include "dbengine/storage/TQLMIndex.h"
#include "dbengine/storage/TQLMRecordBitmap.h"
#include "dbengine/storage/TQLMTableData.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using TCondition = TQLMScanSearchCondition;
using TOutcome = TQLMTableSearch::TMergeOutcome;

// Every kind but an expression carries a key buffer and field count on one index, and is checked
// by key comparison.
bool IsIndexCondition(const TCondition& condition) {
    return condition.Kind != TCondition::sckExpression;
}

// c is the record's key compared with the condition's key; a kind not listed lets every record
// pass.
bool KindHolds(uint8_t kind, int c) {
    switch (kind) {
    case TCondition::sckEqual:
        return c == 0;
    case TCondition::sckLess:
        return c < 0;
    case TCondition::sckGreater:
        return c > 0;
    case TCondition::sckLessOrEqual:
        return c <= 0;
    case TCondition::sckGreaterOrEqual:
        return c >= 0;
    default:
        return true;
    }
}

// Key comparisons may return any magnitude; MergeOutcome only tests the sign, so 17 becomes 1 and
// -4 becomes -1.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

// t * t <= limit without overflow.
bool SquareWithin(int64_t t, int64_t limit) {
    // A count of 0 fits any non-negative limit.
    if (t <= 0)
        return limit >= 0;
    // Divides rather than multiplies so a large count cannot overflow. Example: t = 3, limit = 10
    // gives 3 <= 10 / 3 = 3, true (9 <= 10); t = 4 gives 4 <= 2, false (16 > 10).
    return t <= limit / t;
}

// Ends an index scan on every path.
class TScanGuard {
public:
    // The scan starts when the guard is built and ends in the destructor, so an exception from
    // ScanNext or a key test still ends it.
    explicit TScanGuard(TQLMIndex& index) : index_(index), state_(index.BeginScan()) {}
    ~TScanGuard() { index_.EndScan(state_); }
    TScanGuard(const TScanGuard&) = delete;
    TScanGuard& operator=(const TScanGuard&) = delete;
    TQLMIndexScanState* State() const noexcept { return state_.get(); }
    // The scan reads each record it reports into `buffer`.
    void ReadInto(void* buffer) noexcept { state_->RecordBuffer = buffer; }
    // Whether the record last reported was there.
    bool Found() const noexcept { return state_->RecordFound; }

private:
    TQLMIndex& index_;
    std::unique_ptr<TQLMIndexScanState> state_;
};

[[noreturn]] void RaisePositionNotFound(int32_t code, int32_t indexID, const TQLMRecordID& id) {
    throw EQLMException::CreateFmt(code,
                                   "Cannot find record position in index %d, RecordID = %d %d",
                                   {indexID, id.PageNo, id.PageItemNo});
}

} // namespace

// A hit together with its key position in the cursor's index, so hits can be ordered by that
// index's key order rather than by the index that found them.
struct TQLMTableSearch::TPathHit {
    TQLMRecordID id;
    std::unique_ptr<TQLMKeyPath> path;
};

// ClaimSearchBuffer sets ownBuffer_; when it is false the buffer is the table's own and the
// destructor hands it back.
TQLMTableSearch::TQLMTableSearch(TQLMTableData& table, TQLMCursor& cursor)
    : table_(table), cursor_(cursor), sessionID_(table.SessionID()),
      buffer_(table.ClaimSearchBuffer(ownBuffer_)) {}

TQLMTableSearch::~TQLMTableSearch() {
    if (!ownBuffer_)
        table_.ReleaseSearchBuffer();
    try {
        TQLMScanSearchConditionArray::RestoreExtractedConditions(extracted_);
    } catch (...) {
        // Run() restores on its own way out; this is the path of an error
        // that is already travelling.
    }
}

// ---- the merge table

// An equality and a strict bound on equal leading keys exclude each other
// only when the equality covers every key field the bound has: x = 1 and
// (x, y) < (1, 5) both hold for (1, 2).
TOutcome TQLMTableSearch::MergeOutcome(uint8_t kindA, uint8_t kindB, int c, int32_t countA,
                                       int32_t countB) {
    // A is a condition already kept in the group, B the incoming one on the same index; c is A's
    // key against B's key over the fields both cover. With equal field counts each condition is
    // both the one with most and the one with fewest fields. The outcome tells MergeIntoGroup to
    // drop the group (no key fits), keep both, keep only A, replace A by B, keep the one with
    // fewer or with more fields, or turn A into an equality.
    const int32_t most = std::max(countA, countB);
    const int32_t fewest = std::min(countA, countB);
    const bool aMost = countA == most;
    const bool bMost = countB == most;
    const bool aFewest = countA == fewest;
    const bool bFewest = countB == fewest;
    c = Sign(c);
    using C = TCondition;
    switch (kindA) {
    case C::sckEqual:
        switch (kindB) {
        case C::sckEqual:
            // Two equalities that agree on shared fields: the one with more fields implies the
            // other. Example: x = 1 and (x, y) = (1, 5) keep (1, 5).
            return c != 0 ? moEmpty : moMoreFields;
        case C::sckLess:
            // x = a and x < b: with a < b every match of A fits B. On equal keys, when A covers at
            // least B's fields the key equals b there and cannot be below it.
            return c < 0 ? moKeepA : c > 0 || aMost ? moEmpty : moKeepBoth;
        case C::sckGreater:
            return c > 0 ? moKeepA : c < 0 || aMost ? moEmpty : moKeepBoth;
        case C::sckLessOrEqual:
            return c < 0 ? moKeepA : c > 0 ? moEmpty : aMost ? moKeepA : moKeepBoth;
        case C::sckGreaterOrEqual:
            return c > 0 ? moKeepA : c < 0 ? moEmpty : aMost ? moKeepA : moKeepBoth;
        }
        break;
    case C::sckLess:
        switch (kindB) {
        case C::sckEqual:
            return c > 0 ? moTakeB : c < 0 || bMost ? moEmpty : moKeepBoth;
        case C::sckLess:
            // Two upper bounds on equal keys: the one with fewer fields is tighter; x < 1 rejects
            // (1, 2), which (x, y) < (1, 5) lets through.
            return c < 0 ? moKeepA : c == 0 ? moFewerFields : moTakeB;
        case C::sckGreater:
            return c > 0 ? moKeepBoth : moEmpty;
        case C::sckLessOrEqual:
            return c <= 0 ? moKeepA : moTakeB;
        case C::sckGreaterOrEqual:
            // Equal keys: x < 1 and (x, y) >= (1, 5) exclude each other, but (x, y) < (1, 5) and x
            // >= 1 both hold for (1, 2), so only a strict bound with fewest fields empties the
            // group.
            return c < 0 ? moEmpty : c == 0 ? (aFewest ? moEmpty : moKeepBoth) : moKeepBoth;
        }
        break;
    case C::sckGreater:
        switch (kindB) {
        case C::sckEqual:
            return c < 0 ? moTakeB : c > 0 || bMost ? moEmpty : moKeepBoth;
        case C::sckLess:
            return c < 0 ? moKeepBoth : moEmpty;
        case C::sckGreater:
            return c > 0 ? moKeepA : c == 0 ? moFewerFields : moTakeB;
        case C::sckLessOrEqual:
            return c > 0 ? moEmpty : c == 0 ? (aFewest ? moEmpty : moKeepBoth) : moKeepBoth;
        case C::sckGreaterOrEqual:
            return c >= 0 ? moKeepA : moTakeB;
        }
        break;
    case C::sckLessOrEqual:
        switch (kindB) {
        case C::sckEqual:
            return c < 0 ? moEmpty : c > 0 ? moTakeB : bMost ? moTakeB : moKeepBoth;
        case C::sckLess:
            return c < 0 ? moKeepA : c == 0 ? moKeepBoth : moTakeB;
        case C::sckGreater:
            return c < 0 ? moEmpty : c == 0 ? (bFewest ? moEmpty : moKeepBoth) : moKeepBoth;
        case C::sckLessOrEqual:
            // Equal keys on two inclusive upper bounds: the one with more fields is tighter; (1,
            // 7) passes x <= 1 but not (x, y) <= (1, 5).
            return c < 0 ? moKeepA : c == 0 ? moMoreFields : moTakeB;
        case C::sckGreaterOrEqual:
            // An inclusive upper and lower bound on the same key with the same fields admit only
            // that key: x <= 3 and x >= 3 become x = 3.
            return c < 0              ? moEmpty
                   : c > 0            ? moKeepBoth
                   : countA == countB ? moEqualOnA
                                      : moKeepBoth;
        }
        break;
    case C::sckGreaterOrEqual:
        switch (kindB) {
        case C::sckEqual:
            return c > 0 ? moEmpty : c < 0 ? moTakeB : bMost ? moTakeB : moKeepBoth;
        case C::sckLess:
            return c > 0 ? moEmpty : c == 0 ? (bFewest ? moEmpty : moKeepBoth) : moKeepBoth;
        case C::sckGreater:
            // x >= a and x > b with a <= b: B is at least as tight, also when the keys are equal.
            return c <= 0 ? moTakeB : moKeepA;
        case C::sckLessOrEqual:
            return c > 0              ? moEmpty
                   : c < 0            ? moKeepBoth
                   : countA == countB ? moEqualOnA
                                      : moKeepBoth;
        case C::sckGreaterOrEqual:
            return c > 0 ? moKeepA : c == 0 ? moMoreFields : moTakeB;
        }
        break;
    }
    // Reached only for kinds outside the five compared ones; such a pair is kept as it is.
    return moKeepBoth;
}

// ---- the run

bool TQLMTableSearch::Run(const TRequest& request) {
    request_ = request;
    // An empty table ends the search before any condition is collected or extracted, so there is
    // nothing to put back.
    if (table_.GetPhysicalRecordCount() == 0)
        return false;
    CollectScanConditions();
    // The index manager may move parts of the expressions into index conditions; extracted_
    // records them so they are restored at the end.
    if (TQLMBaseIndexManager* indexes = table_.IndexManager())
        collected_.ExtractIndexConditions(&indexes->IndexDefs(), extracted_);
    bool found = false;
    // False here means the merged conditions admit no record, so no scan runs and the result stays
    // false.
    if (PrepareScanConditions()) {
        ChooseScanIndex();
        found = RunScan();
    }
    TQLMScanSearchConditionArray::RestoreExtractedConditions(extracted_);
    return found;
}

void TQLMTableSearch::CollectScanConditions() {
    if (request_.ExtraCondition)
        collected_.Add(*request_.ExtraCondition);
    if (request_.Expression)
        collected_.AddExpression(request_.Expression);
    if (cursor_.FilterExpression)
        collected_.AddExpression(cursor_.FilterExpression.get());
    if (cursor_.SecondFilterExpression)
        collected_.AddExpression(cursor_.SecondFilterExpression.get());
    // Range bounds of the cursor become key conditions on the cursor's own index, so they merge
    // with the other conditions on that index.
    auto addRange = [&](void* key, int32_t count, uint8_t kind) {
        TCondition condition;
        condition.Kind = kind;
        condition.KeyBuffer = key;
        condition.KeyFieldCount = count;
        condition.IndexID = cursor_.IndexObjectID;
        collected_.Add(condition);
    };
    // An exclusive start bound is a strict lower bound; an inclusive one admits the key itself.
    if (cursor_.RangeStartKey)
        addRange(cursor_.RangeStartKey, cursor_.RangeStartKeyFieldCount,
                 cursor_.RangeStartExclusive ? TCondition::sckGreater
                                             : TCondition::sckGreaterOrEqual);
    if (cursor_.RangeEndKey)
        addRange(cursor_.RangeEndKey, cursor_.RangeEndKeyFieldCount,
                 cursor_.RangeEndExclusive ? TCondition::sckLess : TCondition::sckLessOrEqual);
}

TQLMIndex& TQLMTableSearch::IndexOf(int32_t indexID) {
    TQLMBaseIndexManager* indexes = table_.IndexManager();
    // An ID that is not in the index definitions raises 11497, whether or not the table has an
    // index manager.
    if (!indexes || !indexes->IndexDefs().FindByObjectID(indexID))
        throw EQLMException::CreateFmt(11497, "Cannot find index by ID = %d", {indexID});
    return indexes->GetIndex(indexID);
}

int TQLMTableSearch::CompareKeys(const TCondition& a, const TCondition& b) {
    // Compares over the fewer of the two field counts, with a's index; both conditions of a merge
    // share that index.
    return IndexOf(a.IndexID).CompareRecordKeys(a.KeyBuffer, b.KeyBuffer,
                                                std::min(a.KeyFieldCount, b.KeyFieldCount));
}

bool TQLMTableSearch::PrepareScanConditions() {
    TConditions expressions;
    std::vector<std::pair<int32_t, TConditions>> groups;
    for (int32_t i = 0; i < collected_.Count(); ++i) {
        TCondition condition = collected_[i];
        if (!IsIndexCondition(condition)) {
            // An expression whose equalities can never hold empties the result at once.
            if (condition.Expression && condition.Expression->HasUnsatisfiableEquality())
                return false;
            // What the indexes took from it they decide: the rows they find
            // need not be read to be tested.
            if (!condition.Expression || !condition.Expression->IsEmpty())
                expressions.push_back(condition);
            continue;
        }
        // A key field count of 0 (or beyond the index) means the whole key.
        const int32_t columns = IndexOf(condition.IndexID).IndexDef().GetColumnCount();
        // Example: a count of 0 or 7 on a 3-column index becomes 3.
        if (condition.KeyFieldCount <= 0 || condition.KeyFieldCount > columns)
            condition.KeyFieldCount = columns;
        // Groups are kept in the order their index first appears, so each index's conditions stay
        // together when flattened.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == condition.IndexID; });
        if (group == groups.end()) {
            groups.push_back({condition.IndexID, {}});
            group = std::prev(groups.end());
        }
        if (!MergeIntoGroup(group->second, condition))
            return false;
    }
    // Flattening drops a condition identical in index, kind, field count and key to one already
    // taken.
    conditions_.clear();
    for (auto& [indexID, merged] : groups)
        for (const TCondition& condition : merged) {
            const bool repeated =
                std::any_of(conditions_.begin(), conditions_.end(), [&](const TCondition& other) {
                    return other.IndexID == condition.IndexID && other.Kind == condition.Kind &&
                           other.KeyFieldCount == condition.KeyFieldCount &&
                           CompareKeys(other, condition) == 0;
                });
            if (!repeated)
                conditions_.push_back(condition);
        }
    // The adjacency of each index's conditions below this count is what ChooseIndexByCost relies
    // on when it takes the next condition as a partner.
    indexConditionCount_ = static_cast<int32_t>(conditions_.size());
    // Expressions follow the index conditions, so primary_ and partner_ always point below
    // indexConditionCount_.
    conditions_.insert(conditions_.end(), expressions.begin(), expressions.end());
    return true;
}

// False when the group's conditions together hold for no key.
bool TQLMTableSearch::MergeIntoGroup(TConditions& merged, const TCondition& incoming) {
    // The incoming condition is compared with each kept one in turn; the first outcome other than
    // keep-both settles it. A replaced condition is not compared again with the rest of the group.
    for (TCondition& current : merged) {
        const int c = CompareKeys(current, incoming);
        switch (MergeOutcome(current.Kind, incoming.Kind, c, current.KeyFieldCount,
                             incoming.KeyFieldCount)) {
        case moEmpty:
            return false;
        case moKeepBoth:
            continue;
        case moKeepA:
            // The kept condition already implies the incoming one, so it adds nothing.
            return true;
        case moTakeB:
            current = incoming;
            return true;
        case moFewerFields:
            if (incoming.KeyFieldCount < current.KeyFieldCount)
                current = incoming;
            return true;
        case moMoreFields:
            if (incoming.KeyFieldCount > current.KeyFieldCount)
                current = incoming;
            return true;
        case moEqualOnA:
            // An inclusive lower and upper bound on the same key collapse into an equality on the
            // kept condition's key.
            current.Kind = TCondition::sckEqual;
            return true;
        }
    }
    // No kept condition absorbed it: the group gains a new bound.
    merged.push_back(incoming);
    return true;
}

// ---- choosing the index

void TQLMTableSearch::ChooseScanIndex() {
    // -1 in both means no index drives the scan and PhysicalScan tests every record.
    primary_ = -1;
    partner_ = -1;
    const TQLMFieldDefs* fields =
        table_.FieldManager() ? &table_.FieldManager()->FieldDefs() : nullptr;
    // The first equality on a unique or primary index, or on an index whose first column is an
    // auto-increment type, wins outright without any cost estimate.
    for (int32_t i = 0; i < indexConditionCount_; ++i) {
        const TCondition& condition = conditions_[i];
        if (condition.Kind != TCondition::sckEqual)
            continue;
        const TQLMIndexDef& index = IndexOf(condition.IndexID).IndexDef();
        const TQLMFieldDef* first = fields && index.GetColumnCount() > 0
                                        ? fields->FindFieldDef(index.GetColumn(0).FieldName)
                                        : nullptr;
        if (index.Unique || index.Primary ||
            (first && IsAutoincAdvancedFieldType(first->AdvancedType))) {
            primary_ = i;
            return;
        }
    }
    // A single index condition on the cursor's own index is walked directly, keeping the cursor's
    // order.
    if (indexConditionCount_ == 1 && conditions_[0].IndexID == cursor_.IndexObjectID) {
        primary_ = 0;
        return;
    }
    if (ChooseIndexByCost())
        return;
    // Reached when no condition excluded any record by the estimate: the first index condition
    // still drives the scan.
    if (indexConditionCount_ > 0)
        primary_ = 0;
}

// True when the estimate decided, whether for an index or for none.
bool TQLMTableSearch::ChooseIndexByCost() {
    // Returns false only when no condition narrows the table; true with primary_ still -1 means a
    // full scan was judged cheaper.
    const int64_t total = table_.GetPhysicalRecordCount();
    int32_t best = -1;
    int32_t bestPartner = -1;
    int64_t bestCount = 0;
    int32_t own = -1; // a condition on the cursor's own index
    int32_t ownPartner = -1;
    TQLMBaseIndexManager* indexes = table_.IndexManager();
    for (int32_t i = 0; i < indexConditionCount_; ++i) {
        const TCondition& condition = conditions_[i];
        // A second condition on the same index, always the adjacent one, is the range's other
        // bound.
        const int32_t next =
            i + 1 < indexConditionCount_ && conditions_[i + 1].IndexID == condition.IndexID ? i + 1
                                                                                            : -1;
        if (!indexes || !indexes->IndexDefs().FindByObjectID(condition.IndexID))
            throw EQLMException(20058, "Pointer is nil");
        const TCondition& other = next >= 0 ? conditions_[next] : condition;
        // The estimated records in the range between the condition and its partner, or under the
        // condition alone.
        const int64_t count =
            indexes->GetIndex(condition.IndexID).CountInRange(sessionID_, condition, other, total);
        // A condition that excludes no record is never chosen; of the rest the smallest estimate
        // wins, the first on a tie.
        if (count < total && (best < 0 || count < bestCount)) {
            best = i;
            bestPartner = next;
            bestCount = count;
        }
        // The first narrowing condition on the cursor's active index is kept as a fallback,
        // whatever its estimate.
        if (count < total && own < 0 && cursor_.IsIndexActive() &&
            condition.IndexID == cursor_.IndexObjectID) {
            own = i;
            ownPartner = next;
        }
        // The partner was counted with this condition; the loop skips it.
        if (next >= 0)
            i = next;
    }
    if (best < 0)
        return false;
    // With an active cursor index the limit is the whole table; without one it is a fifth of the
    // records still ahead of the cursor.
    int64_t limit = total;
    if (!cursor_.IsIndexActive()) {
        bool nothing = false;
        int64_t position = 0;
        if (!StartsFresh(nothing))
            position = std::max<int64_t>(table_.GetPhysicalRecNo(cursor_), 0);
        // Example: total 10000, cursor at 2000 gives limit 1600; an estimate of 40 passes (1600 <=
        // 1600), 41 does not (1681 > 1600).
        limit = (total - position) / 5;
    }
    // Collecting every hit costs a walk of the range and a sort, not the
    // repeated walks that finding the next hit from the cursor's record
    // does; the hits are put in storage order, the order of the full scan.
    // Beyond a tenth of the table, reading it all in order is as cheap.
    const bool collectsInStorageOrder = request_.Bitmap != nullptr && !cursor_.IsIndexActive() &&
                                        !cursor_.KeepScanOrder && bestCount <= total / 10;
    // The index is used when its estimate squared stays within the limit, or when collecting hits
    // in storage order is cheaper.
    if (SquareWithin(bestCount, limit) || collectsInStorageOrder) {
        primary_ = best;
        partner_ = bestPartner;
        OrderChosenPair();
    } else if (own >= 0) {
        // Walking the cursor's own index over the condition's entries meets
        // the same records in the same order as the scan of every record
        // in that order, and no more of them.
        primary_ = own;
        partner_ = ownPartner;
        OrderChosenPair();
    }
    // When neither branch chose, primary_ stays -1 and the caller does not fall back to the first
    // condition.
    return true;
}

// Scanning forward the lower bound leads, scanning backward the upper one.
void TQLMTableSearch::OrderChosenPair() {
    // A single condition has nothing to order.
    if (partner_ < 0)
        return;
    TQLMBaseIndexManager* indexes = table_.IndexManager();
    const TCondition& lead = conditions_[primary_];
    if (!indexes || !indexes->IndexDefs().FindByObjectID(lead.IndexID))
        throw EQLMException(20059, "Pointer is nil");
    // The lead's scan direction decides which bound of the pair the scan starts from, depending on
    // whether the search runs forward.
    const int direction = indexes->GetIndex(lead.IndexID).GetScanDirection(lead);
    if ((request_.Forward && direction > 0) || (!request_.Forward && direction < 0))
        std::swap(primary_, partner_);
}

// Null when no index was chosen; ScanNext takes this and Partner as the range bounds.
const TCondition* TQLMTableSearch::Primary() const {
    return primary_ >= 0 ? &conditions_[primary_] : nullptr;
}

const TCondition* TQLMTableSearch::Partner() const {
    return partner_ >= 0 ? &conditions_[partner_] : nullptr;
}

// ---- testing candidates

void TQLMTableSearch::BindExpressions(void* recordBuffer) {
    // Each expression reads from the search buffer, so every scan's record read into buffer_ is
    // what RecordPasses tests.
    for (const TCondition& condition : conditions_)
        if (!IsIndexCondition(condition) && condition.Expression)
            condition.Expression->BindToRecordBuffer(recordBuffer);
}

bool TQLMTableSearch::NeedsRecordTest() const {
    // The chosen index serves one or two conditions; any other condition or a record filter means
    // each hit must be read and tested. Example: 3 conditions with primary and partner set gives
    // true.
    const size_t served = (primary_ >= 0 ? 1u : 0u) + (partner_ >= 0 ? 1u : 0u);
    return conditions_.size() > served || static_cast<bool>(cursor_.RecordFilter);
}

bool TQLMTableSearch::RecordMatchesConditions(const void* recordBuffer) {
    // The conditions the index walk already enforces are skipped.
    for (size_t i = 0; i < conditions_.size(); ++i) {
        if (static_cast<int32_t>(i) == primary_ || static_cast<int32_t>(i) == partner_)
            continue;
        const TCondition& condition = conditions_[i];
        if (!IsIndexCondition(condition)) {
            if (condition.Expression && !condition.Expression->RecordPasses())
                return false;
            continue;
        }
        // The record's key is built from the record buffer and compared over the condition's field
        // count.
        const int c =
            IndexOf(condition.IndexID)
                .CompareRecordKeys(recordBuffer, condition.KeyBuffer, condition.KeyFieldCount);
        if (!KindHolds(condition.Kind, c))
            return false;
    }
    // The cursor's filter runs last, only on records that passed every condition.
    if (cursor_.RecordFilter)
        return cursor_.RecordFilter(recordBuffer, cursor_.OwnerDataSet);
    return true;
}

const std::vector<uint8_t>* TQLMTableSearch::UntestedColumns() {
    // Returns a flag per field, 1 for a field the scan need not read; null means read every field.
    if (cursor_.RecordFilter || !table_.FieldManager())
        return nullptr;
    std::vector<uint8_t> read;
    for (size_t i = 0; i < conditions_.size(); ++i) {
        if (static_cast<int32_t>(i) == primary_ || static_cast<int32_t>(i) == partner_)
            continue;
        const TCondition& condition = conditions_[i];
        // An index condition not served by the index, or an expression that cannot list its
        // columns, needs the whole record.
        if (IsIndexCondition(condition) ||
            (condition.Expression && !condition.Expression->ColumnsRead(read)))
            return nullptr;
    }
    const TQLMFieldDefs& fields = table_.FieldManager()->FieldDefs();
    // A walk along an index checks each record's key against its entry.
    if (cursor_.IsIndexActive()) {
        // A field of the cursor's index missing from the field definitions means the whole record
        // is read.
        const TQLMIndexDef& index = IndexOf(cursor_.IndexObjectID).IndexDef();
        for (int32_t k = 0; k < index.GetColumnCount(); ++k) {
            const int32_t column = fields.IndexOfName(index.GetColumn(k).FieldName);
            if (column < 0)
                return nullptr;
            if (read.size() <= static_cast<size_t>(column))
                read.resize(static_cast<size_t>(column) + 1, 0);
            read[static_cast<size_t>(column)] = 1;
        }
    }
    // Example: 5 fields with read = {0, 0, 1} gives untested = {1, 1, 0, 1, 1}.
    untested_.assign(static_cast<size_t>(fields.GetCount()), 1);
    for (size_t column = 0; column < read.size() && column < untested_.size(); ++column)
        untested_[column] = read[column] == 0 ? 1 : 0;
    return &untested_;
}

const std::vector<TQLMColumnTest>* TQLMTableSearch::ColumnTests() {
    // Column tests replace record tests only in a full scan without a filter; null means each
    // record is tested by RecordMatchesConditions.
    if (cursor_.RecordFilter || primary_ >= 0)
        return nullptr;
    columnTests_.clear();
    // Any index condition, or an expression that cannot become column tests, gives up the whole
    // set.
    for (const TCondition& condition : conditions_)
        if (IsIndexCondition(condition) || !condition.Expression ||
            !condition.Expression->ColumnTests(columnTests_))
            return nullptr;
    return &columnTests_;
}

bool TQLMTableSearch::Report(const TQLMRecordID& id) {
    // While a bitmap collects, false keeps the scan going so that every match is added.
    if (request_.Bitmap) {
        request_.Bitmap->AddRecordID(id);
        return false;
    }
    if (request_.FoundID)
        *request_.FoundID = id;
    return true;
}

// Storage order, unless the cursor keeps its IDs in the order found.
void TQLMTableSearch::ReportSorted(std::vector<TQLMRecordID>& ids) {
    // The ID array's comparison settings follow the table kind before sorting.
    if (!cursor_.KeepScanOrder) {
        TQLMRecordIDArray array(0, 10, 10000);
        array.ComparePageNoOnly = table_.IsMemoryTable();
        array.CompareWholeID = table_.IsTemporaryTable();
        for (const TQLMRecordID& id : ids)
            array.Append(id);
        array.Sort();
        for (int32_t i = 0; i < array.Count(); ++i)
            ids[i] = array[i];
    }
    // IDs go to the bitmap in sorted order, or in the order found when the cursor keeps scan
    // order.
    for (const TQLMRecordID& id : ids)
        request_.Bitmap->AddRecordID(id);
}

bool TQLMTableSearch::StartsFresh(bool& nothing) const {
    // True when the search starts at an end of the table; nothing is set when the cursor already
    // stands past the end it moves toward. Example: a forward search on a cursor AfterLast sets
    // nothing.
    nothing = false;
    if (request_.FromStartOrEnd)
        return true;
    if (request_.Forward ? cursor_.AfterLast : cursor_.BeforeFirst) {
        nothing = true;
        return false;
    }
    return request_.Forward ? cursor_.BeforeFirst : cursor_.AfterLast;
}

// ---- the four scans

bool TQLMTableSearch::RunScan() {
    // A primary_ beyond the merged list raises 10382; -1 passes.
    if (primary_ >= static_cast<int32_t>(conditions_.size()))
        throw EQLMException::CreateFmt(10382, "Invalid condition number = %d, count = %d",
                                       {primary_, static_cast<int32_t>(conditions_.size())});
    // Bound before every scan, since each one reads records into buffer_.
    BindExpressions(buffer_);
    if (primary_ < 0)
        return PhysicalScan();
    // The cursor has no index, so hits must be ordered by storage position.
    if (!cursor_.IsIndexActive())
        return StorageOrderIndexSearch();
    // The chosen index is the cursor's own, so its order is the cursor's order.
    if (Primary()->IndexID == cursor_.IndexObjectID)
        return IndexOrderScan();
    return OtherIndexScan();
}

// In the cursor's order (its index, or storage order), testing every record.
bool TQLMTableSearch::PhysicalScan() {
    // Without any condition or filter, a disk table's bitmap collects every record itself and no
    // record is read here.
    if (request_.Bitmap && conditions_.empty() && !cursor_.RecordFilter &&
        !table_.IsMemoryTable() && !table_.IsTemporaryTable()) {
        // Every record passes: the bitmap takes each one as it is met.
        request_.Bitmap->SetCollectAll(true);
        return false;
    }
    TQLMNavigationRequest request;
    request.IndexID = cursor_.IndexObjectID;
    request.RecordBuffer = buffer_;
    request.Mode = request_.Forward ? nmNext : nmPrior;
    request.UnreadColumns = UntestedColumns();
    // From the start or end of the table; otherwise from the cursor's record, keeping its
    // before-first and after-last flags.
    if (request_.FromStartOrEnd) {
        request.FromStart = request_.Forward ? 1 : 0;
        request.FromEnd = request_.Forward ? 0 : 1;
    } else {
        request.RecordID = cursor_.CurrentRecordID;
        request.FromStart = cursor_.BeforeFirst ? 1 : 0;
        request.FromEnd = cursor_.AfterLast ? 1 : 0;
    }
    // The caller's record filter may change rows; the tests here do not, so
    // that the moves can run as one.
    if (!cursor_.RecordFilter) {
        // The callback returns true to move on; RowsTested means the navigation already applied
        // the column tests to the record.
        request.RowTests = ColumnTests();
        bool found = false;
        table_.NavigateTableRun(sessionID_, request, [&] {
            found = (request.RowsTested || RecordMatchesConditions(buffer_)) &&
                    Report(request.RecordID);
            return !found;
        });
        return found;
    }
    // With a record filter each record is read and tested one move at a time.
    for (;;) {
        table_.NavigateTable(sessionID_, request);
        if (request.Result != nrFound)
            return false;
        if (RecordMatchesConditions(buffer_) && Report(request.RecordID))
            return true;
        // After the first move the next one goes on from the record just read, not from an end.
        request.FromStart = 0;
        request.FromEnd = 0;
    }
}

// The chosen index is the cursor's: its hits come in the cursor's order.
bool TQLMTableSearch::IndexOrderScan() {
    bool nothing = false;
    const bool fresh = StartsFresh(nothing);
    if (nothing)
        return false;
    TQLMIndex& index = IndexOf(Primary()->IndexID);
    // When not fresh the scan resumes from the cursor's record, which is read into buffer_ first;
    // a record that cannot be read ends the search.
    TQLMRecordID id = cursor_.CurrentRecordID;
    if (!fresh && !table_.ReadRecord(sessionID_, id, buffer_))
        return false;
    TScanGuard scan(index);
    const bool test = NeedsRecordTest();
    if (test)
        scan.ReadInto(buffer_);
    // A scan resuming from the cursor's record does not make a first call.
    bool firstCall = fresh;
    while (index.ScanNext(sessionID_, firstCall, scan.State(), id, buffer_, Partner(), Primary(),
                          request_.Forward)) {
        firstCall = false;
        // A hit whose record could not be read is skipped when records are tested.
        if (test && (!scan.Found() || !RecordMatchesConditions(buffer_)))
            continue;
        if (Report(id))
            return true;
    }
    return false;
}

// The cursor has no index: of the chosen index's hits the one nearest in
// storage order wins.
bool TQLMTableSearch::StorageOrderIndexSearch() {
    bool nothing = false;
    const bool fresh = StartsFresh(nothing);
    // A bitmap or first-only search does not depend on the cursor's place, so a cursor past the
    // end does not stop it.
    if (nothing && !request_.Bitmap && !request_.FirstOnly)
        return false;
    TQLMIndex& index = IndexOf(Primary()->IndexID);
    TScanGuard scan(index);
    const bool test = NeedsRecordTest();
    if (test)
        scan.ReadInto(buffer_);
    const bool forward = request_.Forward;
    std::vector<TQLMRecordID> collected;
    std::optional<TQLMRecordID> best;
    TQLMRecordID id;
    // The index is always walked from its first hit, since its order says nothing about storage
    // order.
    bool firstCall = true;
    while (index.ScanNext(sessionID_, firstCall, scan.State(), id, buffer_, Partner(), Primary(),
                          forward)) {
        firstCall = false;
        if (test && (!scan.Found() || !RecordMatchesConditions(buffer_)))
            continue;
        if (request_.Bitmap) {
            collected.push_back(id);
            continue;
        }
        // Any match will do: the first one is reported at once.
        if (request_.FirstOnly)
            return Report(id);
        // Hits at or before the cursor's record in the search direction are passed over.
        if (!fresh) {
            const int order = table_.CompareRecordIDs(id, cursor_.CurrentRecordID);
            if (forward ? order <= 0 : order >= 0)
                continue;
        }
        // The nearest remaining hit wins. Example forward from (5, 2): hits (3, 1), (7, 0), (6, 4)
        // give (6, 4).
        if (!best || (forward ? table_.CompareRecordIDs(id, *best) < 0
                              : table_.CompareRecordIDs(id, *best) > 0))
            best = id;
    }
    // Collected hits are put in storage order before the bitmap takes them.
    if (request_.Bitmap) {
        ReportSorted(collected);
        return false;
    }
    return best && Report(*best);
}

// The cursor has another index than the chosen one: of the hits the one
// nearest in the cursor's key order wins.
bool TQLMTableSearch::OtherIndexScan() {
    bool nothing = false;
    const bool fresh = StartsFresh(nothing);
    if (nothing && !request_.Bitmap && !request_.FirstOnly)
        return false;
    const bool collecting = request_.Bitmap != nullptr;
    const bool forward = request_.Forward;
    const int32_t orderID = cursor_.IndexObjectID;
    TQLMIndex& order = IndexOf(orderID);
    TQLMIndex& index = IndexOf(Primary()->IndexID);
    std::unique_ptr<TQLMKeyPath> start;
    // The cursor's record is read and located in its index, so hits can be compared with its key
    // position; failures raise 10387 and 10386.
    if (!fresh && !collecting && !request_.FirstOnly) {
        // Room for the record and the record ID and bookmark flag after it.
        TQLMMemoryBlock record(table_.GetRecordBufferSize() + QLMRecordIDSize +
                               QLMBookmarkFlagSize);
        const TQLMRecordID& current = cursor_.CurrentRecordID;
        if (!table_.ReadRecord(sessionID_, current, record.Get()))
            RaisePositionNotFound(10387, orderID, current);
        start = order.CreateKeyPath();
        if (!order.FindKeyPosition(sessionID_, current, start.get(), record.Get()))
            RaisePositionNotFound(10386, orderID, current);
    }
    TScanGuard scan(index);
    // Every hit's record is read, since its key position in the cursor's index is found from it.
    scan.ReadInto(buffer_);
    const bool test = NeedsRecordTest();
    std::vector<TPathHit> hits;
    std::optional<TPathHit> best;
    TQLMRecordID id;
    bool firstCall = true;
    while (index.ScanNext(sessionID_, firstCall, scan.State(), id, buffer_, Partner(), Primary(),
                          forward)) {
        firstCall = false;
        const bool read = scan.Found();
        if (test && (!read || !RecordMatchesConditions(buffer_)))
            continue;
        // The first match is reported when only one is wanted and nothing is collected.
        if (request_.FirstOnly && !collecting)
            return Report(id);
        TPathHit hit{id, order.CreateKeyPath()};
        // A hit that cannot be read or located in the cursor's index raises 11331 while
        // collecting, 10432 otherwise.
        if (!read || !order.FindKeyPosition(sessionID_, id, hit.path.get(), buffer_))
            RaisePositionNotFound(collecting ? 11331 : 10432, orderID, id);
        if (collecting) {
            hits.push_back(std::move(hit));
            continue;
        }
        // Hits at or before the cursor's key position in the search direction are passed over.
        if (start) {
            const int after = order.CompareKeyPaths(hit.path.get(), start.get());
            if (forward ? after <= 0 : after >= 0)
                continue;
        }
        // The hit nearest to the cursor in the cursor's key order wins.
        if (!best || (forward ? order.CompareKeyPaths(hit.path.get(), best->path.get()) < 0
                              : order.CompareKeyPaths(hit.path.get(), best->path.get()) > 0))
            best = std::move(hit);
    }
    if (collecting) {
        // The bitmap takes the hits in the cursor's key order.
        std::sort(hits.begin(), hits.end(), [&](const TPathHit& a, const TPathHit& b) {
            return order.CompareKeyPaths(a.path.get(), b.path.get()) < 0;
        });
        for (const TPathHit& hit : hits)
            request_.Bitmap->AddRecordID(hit.id);
        return false;
    }
    // False when no hit lay beyond the cursor.
    return best && Report(best->id);
}
