/*
 * Computes one aggregate over the rows of a group. Running values live in a TState, either the
 * node's own or one set by UseState. The argument is read once per row; DISTINCT values pass
 * through a value table or a text sort that ResetAggregate builds from the argument's type. SUM
 * keeps integers in a 64-bit variant that is added to in place, AVG keeps a float sum and divides
 * by the count in GetValue, and MIN and MAX keep the extreme value met.
 */
#include "dbengine/sql/TQLMExprNodeAggregated.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/QLMStoredInteger.h"
#include "dbengine/sql/TQLMDistinctTexts.h"
#include "dbengine/sql/TQLMDistinctValueTable.h"
#include "dbengine/sql/TQLMGroupKey.h"

namespace {

// A 64-bit sum and an integer value add as the variant's own addition does
// (wrapping on 64 bits), in place: a sum of many rows needs no new block
// for each of them.
bool AddInteger(TQLMVariant& sum, const TQLMVariant& value) {
    int64_t total = 0;
    int64_t term = 0;
    // Only a sum already held as signed 64-bit, with both sides readable as stored integers, takes
    // this path; false sends the caller to the variant's general addition.
    if (sum.DataType() != bftSignedInt64 || !ReadStoredInteger(sum, total) ||
        !ReadStoredInteger(value, term))
        return false;
    sum.SetAsLargeInt(
        static_cast<int64_t>(static_cast<uint64_t>(total) + static_cast<uint64_t>(term)));
    return true;
}

bool IsFloatingOrCurrency(int advanced) {
    return advanced == aftSingle || advanced == aftDouble || advanced == aftExtended ||
           advanced == aftCurrency;
}

} // namespace

TQLMExprNodeAggregated::TQLMExprNodeAggregated(uint8_t op, bool distinct,
                                               std::unique_ptr<TQLMExprNode> argument)
    : TQLMExprNode(op, false, false, std::move(argument)), distinct_(distinct) {}

TQLMExprNodeAggregated::~TQLMExprNodeAggregated() = default;

// Clears the count and result of the current state and drops any distinct structures from the
// group before.
void TQLMExprNodeAggregated::ResetAggregate() {
    state_->Count = 0;
    state_->Result.Clear(0);
    seen_.reset();
    seenTexts_.reset();
    // MIN and MAX ignore DISTINCT, so no structure is built for them.
    if (!distinct_ || op_ == eoMin || op_ == eoMax)
        return;
    if (ChildCount() == 0)
        throw EQLMException(11338, "Error - no children in expression node");
    // The argument's type decides the store: types taken by text go to the sort, and any other
    // type goes to a value table sized by the argument's size.
    const int type = Child(0)->GetDataType();
    if (TQLMGroupKey::TakesByText(type))
        seenTexts_ = std::make_unique<TQLMDistinctTexts>();
    else
        seen_ = std::make_unique<TQLMDistinctValueTable>(type, Child(0)->GetDataSize());
}

bool TQLMExprNodeAggregated::TakeDistinct(const TQLMVariant& value) {
    if (!distinct_)
        return true;
    // Happens only when no ResetAggregate has run. Nothing can have been accumulated by then, so
    // the reset it runs loses nothing.
    if (!seen_ && !seenTexts_)
        ResetAggregate();
    if (seenTexts_) {
        seenTexts_->Add(value);
        // False leaves Count unchanged; GetValue takes the count from the sort instead.
        return false;
    }
    return seen_->Take(value);
}

void TQLMExprNodeAggregated::RequireNumeric(const TQLMVariant& value) const {
    if (value.IsNumericType())
        return;
    const bool sum = op_ == eoSum;
    // SUM raises 30132 and AVG raises 30133.
    throw EQLMException::CreateFmt(sum ? 30132 : 30133,
                                   "Not numeric argument in numeric operator '%s'",
                                   {std::string(sum ? "SUM" : "AVG")});
}

// The first value starts the sum in the aggregate's own type, so that a sum
// of small integers is kept in 64 bits.
void TQLMExprNodeAggregated::AddToSum(TQLMVariant& sum, const TQLMVariant& value) {
    // After the first value, the in-place 64-bit path is tried first and the variant's Add is the
    // fallback.
    if (!sum.IsNull()) {
        if (AddInteger(sum, value))
            return;
        sum.Add(value);
        return;
    }
    // SUM starts in the base type of its own result type, while AVG's sum starts as float so that
    // the later division is done in floating point.
    const int type = op_ == eoSum ? AdvancedToBaseFieldType(GetDataType()) : bftFloat;
    // An integer starts a 64-bit sum as its cast would, in one block.
    int64_t number = 0;
    // For example, a SUM over small integers whose result base type is signed 64-bit starts at the
    // first value, say 5, stored as a 64-bit integer; the rows after it then take AddInteger.
    if (type == bftSignedInt64 && ReadStoredInteger(value, number)) {
        sum.Clear(type);
        sum.SetAsLargeInt(number);
        return;
    }
    sum.Assign(value, true);
    if (sum.DataType() != type)
        sum.CastTo(type);
}

void TQLMExprNodeAggregated::KeepExtreme(const TQLMVariant& value) {
    TQLMVariant& extreme = state_->Result;
    // A null extreme takes the next value as it is, so leading nulls do not stick. For MIN over
    // null, 3, 1: null is kept, 3 replaces it, then 1 < 3 replaces 3.
    if (extreme.IsNull()) {
        extreme.Assign(value, true);
        return;
    }
    if (value.IsNull())
        return;
    const int order = value.Compare(extreme, true, false, true);
    if ((op_ == eoMin && order == crLess) || (op_ == eoMax && order == crGreater))
        extreme.Assign(value, true);
}

void TQLMExprNodeAggregated::AccumulateAggregate() {
    // COUNT(*) counts every row without evaluating any argument.
    if (op_ == eoCountAll) {
        ++state_->Count;
        return;
    }
    // The operators from SUM to COUNT form one range of codes; any other code raises 30134.
    if (op_ < eoSum || op_ > eoCount)
        throw EQLMException::CreateFmt(30134, "Unknown operator: '%s'", {ExprOperatorName(op_)});
    const TQLMVariant& value = Child(0)->GetValue();
    if (op_ == eoMin || op_ == eoMax) {
        KeepExtreme(value); // DISTINCT changes no extreme
        return;
    }
    // SUM, AVG and COUNT skip nulls; MIN and MAX have already returned above.
    if (value.IsNull())
        return;
    if (op_ == eoSum || op_ == eoAvg)
        RequireNumeric(value);
    // With DISTINCT, a value met before stops here and adds nothing.
    if (!TakeDistinct(value))
        return;
    if (op_ == eoSum) {
        AddToSum(state_->Result, value);
    } else if (op_ == eoAvg) {
        AddToSum(state_->Result, value);
        ++state_->Count;
    } else {
        ++state_->Count;
    }
}

TQLMVariant& TQLMExprNodeAggregated::GetValue() {
    switch (op_) {
    case eoCount:
    case eoCountAll:
        // For texts, the sort's count replaces the running count; the sort counts only once, so
        // later calls are cheap.
        if (seenTexts_)
            state_->Count = seenTexts_->Count();
        // Into the block the count before left, where it is there.
        if (!result_.StoreIntegerAs(state_->Count, bftSignedInt32)) {
            result_.Clear(bftSignedInt32);
            result_.SetAsInteger(state_->Count);
        }
        return result_;
    case eoAvg:
        // With no value met, AVG returns the result as cleared to float. For example, a sum of 7.0
        // and a count of 2 give 3.5.
        result_.Clear(bftFloat);
        if (state_->Count > 0 && !state_->Result.IsNull()) {
            result_.Assign(state_->Result, true);
            TQLMVariant count;
            count.SetAsInteger(state_->Count);
            result_.Divide(count);
            if (result_.DataType() != bftFloat)
                result_.CastTo(bftFloat);
        }
        return result_;
    default:
        // SUM, MIN and MAX return the state's own result, which the next group's reset clears.
        return state_->Result;
    }
}

int TQLMExprNodeAggregated::GetDataType() {
    switch (op_) {
    case eoCount:
    case eoCountAll:
        return aftInteger;
    case eoAvg:
        return aftDouble;
    case eoSum: {
        const int argument = Child(0)->GetDataType();
        // SUM of INTEGER gives LARGEINT, while SUM of DOUBLE stays DOUBLE.
        return IsFloatingOrCurrency(argument) ? argument : aftLargeInt;
    }
    default:
        return Child(0)->GetDataType();
    }
}

int32_t TQLMExprNodeAggregated::GetDataSize() {
    // Only MIN and MAX carry a size, that of their argument.
    return (op_ == eoMin || op_ == eoMax) ? Child(0)->GetDataSize() : 0;
}
