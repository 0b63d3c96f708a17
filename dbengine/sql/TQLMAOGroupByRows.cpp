// GROUP BY over rows of its own: the input read once in its own order, each
// row's values kept as bytes, the groups in slots while they are few and the
// rows of the others sorted by their key bytes.
#include "dbengine/access/TQLMKeyBytesSort.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/TQLMAOGroupBy.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExprNodeSubQuery.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMGroupKey.h"
#include "dbengine/sql/TQLMResultRowWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------- choosing

// Where an index of the input gives the order, the input is read through
// it: it holds equal keys in an order of its own, not the order the rows
// came, and the groups' rows are those of that order.
bool TQLMAOGroupBy::SortsRowsItself() {
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::GroupRowSort))
        return false;
    for (int32_t i = 0; i < groupColumns_.Count(); ++i) {
        const TQLMFieldLink* link = InputLink(groupColumns_[i]);
        if (link == nullptr || !TQLMGroupKey::Takes(link->DataType))
            return false;
    }
    if (left_->IndexServesSort())
        return false;
    // HAVING is bound here already, to tell the columns it reads; the base
    // binds it again as it is.
    if (condition_) {
        RevealReferencedColumns(*condition_);
        BindExpressionToAO(*condition_, this);
    }
    std::vector<int32_t> read;
    for (const TQLMFieldLink& link : columns_)
        if (link.Computed && link.Expression && !CollectInputColumns(link.Expression->Root(), read))
            return false;
    return !condition_ || CollectInputColumns(condition_->Root(), read);
}

const TQLMFieldLink* TQLMAOGroupBy::InputLink(int32_t column) const {
    if (!left_ || column < 0 || column >= ColumnCount())
        return nullptr;
    const TQLMFieldLink& link = columns_[column];
    if (link.SourceDataSet != nullptr || link.SourceAO != left_.get() ||
        (link.Computed && link.Expression))
        return nullptr;
    return &link;
}

// A subquery runs apart from the statement: only its operand reads the row.
bool TQLMAOGroupBy::CollectInputColumns(TQLMExprNode* node, std::vector<int32_t>& read) {
    if (node == nullptr)
        return true;
    if (auto* field = dynamic_cast<TQLMExprNodeField*>(node)) {
        if (field->Cursor() != nullptr || field->Operator() != this)
            return false;
        if (const TQLMFieldLink* link = InputLink(field->FieldNo())) {
            read.push_back(link->SourceColumn);
            return true;
        }
        // A computed column's expression is collected on its own.
        const int32_t column = field->FieldNo();
        return column >= 0 && column < ColumnCount() && columns_[column].Computed &&
               columns_[column].Expression;
    }
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        if (!CollectInputColumns(node->Child(i), read))
            return false;
    return true;
}

// The grouped columns first, then the columns shown and those the
// expressions read.
std::vector<int32_t> TQLMAOGroupBy::ColumnsRead() {
    std::vector<int32_t> read;
    for (int32_t i = 0; i < groupColumns_.Count(); ++i)
        read.push_back(InputLink(groupColumns_[i])->SourceColumn);
    for (const int32_t column : VisibleColumns())
        if (const TQLMFieldLink* link = InputLink(column))
            read.push_back(link->SourceColumn);
    for (const TQLMFieldLink& link : columns_)
        if (link.Computed && link.Expression)
            CollectInputColumns(link.Expression->Root(), read);
    if (condition_)
        CollectInputColumns(condition_->Root(), read);
    return read;
}

void TQLMAOGroupBy::GetColumnValue(TQLMVariant& value, int32_t column, bool allowHidden) {
    if (ownRows_ && !aggregatesOnly_ && !materialized_) {
        const TQLMFieldLink* link = InputLink(column);
        if (link != nullptr && (allowHidden || !link->Hidden)) {
            if (row_.Get(link->SourceColumn, value))
                return;
            // The input stands on another row than the one shown.
            if (showing_)
                throw EQLMException::CreateFmt(11671, "Invalid group row: column %s is not kept",
                                               {link->Name});
        }
    }
    TQLMAO::GetColumnValue(value, column, allowHidden);
}

// ---------------------------------------------------------------- slots

bool TQLMAOGroupBy::CanUseSlots() {
    aggregates_.clear();
    if (!QLMShortcuts::On(QLMShortcuts::TShortcut::GroupKeyIndex))
        return false;
    for (int32_t i = 0; i < groupColumns_.Count(); ++i)
        if (TQLMGroupKey::TakesByText(columns_[groupColumns_[i]].DataType) &&
            !QLMShortcuts::On(QLMShortcuts::TShortcut::MemoGroupSlots))
            return false;
    for (TQLMExpression* expression : accumulated_)
        if (!CollectAggregates(expression->Root()))
            return false;
    return true;
}

// The aggregates keep their own state; a subquery or DISTINCT keeps more.
bool TQLMAOGroupBy::CollectAggregates(TQLMExprNode* node) {
    if (node == nullptr)
        return true;
    if (dynamic_cast<TQLMExprNodeSubQuery*>(node) != nullptr)
        return false;
    if (auto* aggregate = dynamic_cast<TQLMExprNodeAggregated*>(node)) {
        if (aggregate->Distinct())
            return false;
        if (std::find(aggregates_.begin(), aggregates_.end(), aggregate) == aggregates_.end())
            aggregates_.push_back(aggregate);
        return true;
    }
    // An aggregate of another kind keeps a state that no slot holds.
    bool aggregatedBelow = false;
    for (int32_t i = 0; i < node->ChildCount(); ++i) {
        if (!CollectAggregates(node->Child(i)))
            return false;
        aggregatedBelow = aggregatedBelow || node->Child(i)->IsAggregated();
    }
    return aggregatedBelow || !node->IsAggregated();
}

// The aggregates go on in the slot's running values; a new slot's start.
void TQLMAOGroupBy::EnterSlot(int32_t slot, bool fresh) {
    const size_t first = static_cast<size_t>(slot) * aggregates_.size();
    for (size_t i = 0; i < aggregates_.size(); ++i)
        aggregates_[i]->UseState(&StateAt(first + i));
    if (fresh)
        ResetAggregates();
}

// The aggregates' own running values again.
void TQLMAOGroupBy::LeaveSlots() noexcept {
    for (TQLMExprNodeAggregated* aggregate : aggregates_)
        aggregate->UseState(nullptr);
}

namespace {

// How many groups rows in no order hold where `rows` of them met `groups`:
// n rows drawn from G groups alike meet G (1 - e^(-n/G)) of them. None (the
// largest size) where no group came twice.
double GroupsExpected(double rows, double groups) {
    if (rows <= groups)
        return std::numeric_limits<double>::max();
    double low = groups;
    double high = groups;
    const auto met = [&](double all) { return all * -std::expm1(-rows / all); };
    while (met(high) < groups && high < 1e15)
        high *= 2;
    for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2;
        (met(middle) < groups ? low : high) = middle;
    }
    return high;
}

} // namespace

// Slots pay where the groups are few and each gets many rows; a group's
// rows that miss their slot are sorted instead. Whether they pay is judged
// each time the slots reach a power of two from kSlotsTried on, from how
// often the rows so far came back to a group: the groups the input holds in
// all, so estimated, must fit the slots, and each must get four rows on
// average of the rows the input has (where it knows them; otherwise one row
// in ten must have come back). From the first group refused a slot on, no
// group gets one, as also where the slots or their bytes reach their bounds.
bool TQLMAOGroupBy::SlotsPay(size_t slots) const {
    const auto rows = static_cast<double>(slots + slotHits_);
    const double groups = GroupsExpected(rows, static_cast<double>(slots));
    if (groups > static_cast<double>(mostSlots_))
        return false;
    if (inputRows_ > 0)
        return static_cast<double>(inputRows_) >= 4 * groups;
    return 10 * static_cast<double>(slotHits_) >= rows;
}

int32_t TQLMAOGroupBy::SlotOf(std::string_view key) {
    const int32_t found = keys_.Find(key);
    if (found >= 0) {
        ++slotHits_;
        return found;
    }
    const size_t slots = keys_.Count();
    const bool judged = slots >= kSlotsTried && (slots & (slots - 1)) == 0;
    slotsClosed_ = slotsClosed_ || slots >= mostSlots_ ||
                   keys_.Bytes() + lastRows_.size() >= kMostSlotBytes ||
                   (judged && !SlotsPay(slots));
    if (slotsClosed_)
        return -1;
    const int32_t slot = keys_.Add(key);
    lasts_.emplace_back();
    statesTaken_ += aggregates_.size();
    while (states_.size() * kStatesABlock < statesTaken_)
        states_.push_back(std::make_unique<TQLMExprNodeAggregated::TState[]>(kStatesABlock));
    return slot;
}

// ---------------------------------------------------------------- reading

void TQLMAOGroupBy::ReadInput(TQLMTable& result) {
    slotted_ = CanUseSlots();
    row_.SetColumns(ColumnsRead(), left_->ColumnCount());
    keyPlaces_.clear();
    for (int32_t i = 0; i < groupColumns_.Count(); ++i)
        keyPlaces_.push_back(
            static_cast<size_t>(row_.PlaceOf(columns_[groupColumns_[i]].SourceColumn)));
    KeepStoredValues(result);
    ForgetSlots();
    sort_.reset();
    // The rows the input has where it knows them (a table's): room for the
    // slots they may fill.
    inputRows_ = slotted_ ? static_cast<size_t>(std::max<int64_t>(0, left_->GetRecordCount())) : 0;
    keys_.Reserve(std::min({inputRows_, mostSlots_, kSlotsTried}));
    lasts_.reserve(std::min({inputRows_, mostSlots_, kSlotsTried}));
    int32_t current = -1;
    left_->VisitRows(row_.Columns(), [&] { TakeRow(current); });
    LeaveSlots();
    order_ = keys_.InKeyOrder();
    groupsInSlots_ = keys_.Count();
    rowsSorted_ = sort_ ? sort_->Rows() : 0;
    sortRuns_ = sort_ ? sort_->Runs() : 0;
}

// The row goes on in its group's slot, or to the sort where its group has
// none and no slot is left.
void TQLMAOGroupBy::TakeRow(int32_t& current) {
    row_.Load(*left_);
    key_.clear();
    for (const size_t place : keyPlaces_)
        TQLMGroupKey::Append(row_.Loaded(place), key_);
    const size_t slots = lasts_.size();
    const int32_t slot = slotted_ ? SlotOf(key_) : -1;
    if (slot < 0) {
        if (!sort_)
            sort_ = std::make_unique<TQLMKeyBytesSort>(TQLMSortRequest{.BudgetBytes = sortBudget_});
        record_.clear();
        row_.Write(record_);
        sort_->Add(reinterpret_cast<const uint8_t*>(key_.data()),
                   static_cast<uint32_t>(key_.size()), record_.data(),
                   static_cast<uint32_t>(record_.size()));
        return;
    }
    if (slot != current) {
        EnterSlot(slot, static_cast<size_t>(slot) == slots);
        current = slot;
    }
    Accumulate();
    TLastRow& last = lasts_[static_cast<size_t>(slot)];
    last.Size = row_.Size();
    if (last.Size > last.Room) {
        last.At = lastRows_.size();
        last.Room = last.Size;
        lastRows_.resize(lastRows_.size() + last.Room);
    }
    row_.WriteTo(reinterpret_cast<uint8_t*>(lastRows_.data() + last.At));
}

// A group's value of such a column is a row's value as stored: copied as
// it is, it is not compressed again for the result, whose field keeps the
// column's settings.
void TQLMAOGroupBy::KeepStoredValues(TQLMTable& result) {
    TQLMResultRowWriter& writer = TakeRowSources(result);
    storedPlaces_.assign(rowColumns_.size(), -1);
    copiedAsStored_ = 0;
    bool kept = false;
    for (size_t j = 0; j < rowColumns_.size(); ++j) {
        const TQLMFieldLink* link = InputLink(rowColumns_[j]);
        if (link == nullptr || link->BlobCompressionAlgorithm == 0)
            continue;
        TQLMCompressedBLOBDescriptor settings;
        settings.CompressionAlgorithm = link->BlobCompressionAlgorithm;
        settings.CompressionMode = link->BlobCompressionMode;
        settings.BlockSize = link->BlobBlockSize;
        const int32_t place = row_.PlaceOf(link->SourceColumn);
        if (place < 0 || !writer.TakesStoredBlobs(static_cast<int32_t>(j), settings))
            continue;
        row_.KeepStored(static_cast<size_t>(place), settings);
        storedPlaces_[j] = place;
        kept = true;
    }
    if (!kept)
        storedPlaces_.clear();
}

void TQLMAOGroupBy::AppendGroupRow(TQLMTable& result) {
    if (aggregatesOnly_ || storedPlaces_.empty()) {
        AppendResultRow(result);
        return;
    }
    TQLMResultRowWriter& writer = TakeRowSources(result);
    const bool fromRows = writer.ReadStoredRows();
    TQLMGroupRow::TStored stored;
    for (size_t j = 0; j < rowColumns_.size(); ++j) {
        const auto field = static_cast<int32_t>(j);
        if (fromRows && writer.FromStoredRow(field))
            continue;
        if (storedPlaces_[j] >= 0 && row_.Stored(static_cast<size_t>(storedPlaces_[j]), stored)) {
            writer.TakeStoredBlob(field, stored.BlockCount, stored.UncompressedSize, stored.Bytes);
            ++copiedAsStored_;
        } else {
            GetColumnValue(writer.Value(field), rowColumns_[j], true);
        }
    }
    SetArrival();
    writer.Append();
}

void TQLMAOGroupBy::CopyRows(TQLMTable& table) {
    if (!ownRows_) {
        TQLMAO::CopyRows(table);
        return;
    }
    accumulated_ = AggregateExpressions();
    ReadInput(table);
    showing_ = true;
    aggregatesOnly_ = false;
    int64_t copied = 0;
    int64_t rowNumber = 0;
    const auto copy = [&] {
        ++rowNumber;
        if (topRowCount_ >= 0 && copied >= topRowCount_)
            return false;
        if ((topFirstRow_ <= 0 || rowNumber >= topFirstRow_) &&
            (!condition_ || condition_->IsEmpty() || condition_->EvaluateAsBoolean())) {
            AppendGroupRow(table);
            ++copied;
        }
        return true;
    };
    FormGroups(copy);
    if (rowNumber == 0 && hasAggregates_) {
        aggregatesOnly_ = true;
        ResetAggregates();
        copy();
    }
    topRowCount_ = -1;
}

// A group is in a slot or among the sorted rows, never in both: the slots
// take every row of their groups, and no slot is made once a row went to
// the sort. The slots' groups go out between the sorted ones, in key order.
// A sorted group's rows come one after another; the last one stays shown.
void TQLMAOGroupBy::FormGroups(const std::function<bool()>& copy) {
    size_t nextSlot = 0;
    bool wanted = true;
    const auto slotsBefore = [&](std::string_view key, bool all) {
        for (; wanted && nextSlot < order_.size(); ++nextSlot) {
            const int32_t slot = order_[nextSlot];
            if (!all && !(keys_.KeyOf(slot) < key))
                return;
            TQLMInterrupt::Check();
            EnterSlot(slot, false);
            const TLastRow& last = lasts_[static_cast<size_t>(slot)];
            row_.Show(reinterpret_cast<const uint8_t*>(lastRows_.data() + last.At), last.Size);
            wanted = copy();
        }
    };
    if (sort_) {
        bool inGroup = false;
        sort_->Merge([&](const TQLMKeyBytesSort::TSortedRow& row) {
            if (!wanted)
                return;
            if (!row.EqualToBefore) {
                if (inGroup && !(wanted = copy()))
                    return;
                slotsBefore({reinterpret_cast<const char*>(row.Key), row.KeySize}, false);
                LeaveSlots();
                ResetAggregates();
                inGroup = true;
            }
            last_.assign(reinterpret_cast<const char*>(row.Record), row.RecordSize);
            row_.Show(last_);
            Accumulate();
        });
        if (inGroup && wanted)
            wanted = copy();
    }
    slotsBefore({}, true);
    LeaveSlots();
}

void TQLMAOGroupBy::ForgetSlots() {
    // No aggregate goes on in a slot's running values that are gone.
    LeaveSlots();
    slotsClosed_ = false;
    slotHits_ = 0;
    keys_.Clear();
    states_.clear();
    statesTaken_ = 0;
    std::vector<TLastRow>().swap(lasts_);
    std::string().swap(lastRows_);
    std::vector<int32_t>().swap(order_);
}

void TQLMAOGroupBy::ForgetRows() {
    showing_ = false;
    row_ = TQLMGroupRow();
    std::vector<int32_t>().swap(storedPlaces_);
    ForgetSlots();
    sort_.reset();
    std::string().swap(key_);
    std::string().swap(record_);
    std::string().swap(last_);
}
