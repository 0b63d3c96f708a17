// GROUP BY over rows of its own: the input read once in its own order, each
// row's values kept as bytes, the groups in slots while they fit in the
// budget and the rows of the others sorted by their key bytes.
#include "dbengine/access/TQLMKeyBytesSort.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/TQLMInterrupt.h"
#include "dbengine/base/TQLMSortRequest.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMExprOperators.h"
#include "dbengine/sql/TQLMAOGroupBy.h"
#include "dbengine/sql/TQLMExprNodeField.h"
#include "dbengine/sql/TQLMExprNodeSubQuery.h"
#include "dbengine/sql/TQLMExpression.h"
#include "dbengine/sql/TQLMGroupKey.h"
#include "dbengine/sql/TQLMResultRowWriter.h"

#include <algorithm>

namespace {

// What a value an aggregate keeps takes besides its bytes: its block.
constexpr size_t kKeptValueBytes = 32;

// The bytes of the values a slot's aggregates keep: none for a count, a
// number for a sum or an average, a value of its argument for MIN and MAX.
size_t KeptValueBytes(const std::vector<TQLMExprNodeAggregated*>& aggregates) {
    size_t bytes = 0;
    for (TQLMExprNodeAggregated* aggregate : aggregates)
        if (aggregate->Operator() != eoCount && aggregate->Operator() != eoCountAll)
            bytes += kKeptValueBytes + static_cast<size_t>(std::max(aggregate->GetDataSize(), 8));
    return bytes;
}

} // namespace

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
    keptValueBytes_ = KeptValueBytes(aggregates_);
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

size_t TQLMAOGroupBy::BudgetBytes() const noexcept {
    return sortBudget_ > 0 ? sortBudget_ : TQLMSortRequest::kBudgetBytes;
}

size_t TQLMAOGroupBy::SlotBytes() const noexcept {
    return keys_.Bytes() + lastRows_.Bytes() + lasts_.capacity() * sizeof(TLastRow) +
           states_.size() * kStatesABlock * sizeof(TQLMExprNodeAggregated::TState) +
           keys_.Count() * keptValueBytes_;
}

// Every group gets a slot while the slots fit in the budget, whatever the
// order the rows come in; the sort of the rows of the groups past them gets
// what they leave of it, a quarter at least. From the first group refused a
// slot on, no group gets one: its rows go to the sort, and a later row of it
// must find no slot.
int32_t TQLMAOGroupBy::SlotOf(std::string_view key) {
    const int32_t found = keys_.Find(key);
    if (found >= 0)
        return found;
    slotsClosed_ = slotsClosed_ || keys_.Count() >= mostSlots_ ||
                   SlotBytes() + key.size() + row_.Size() + keptValueBytes_ > BudgetBytes();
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
        if (!sort_) {
            // What the slots leave of the budget, a quarter of it at least.
            const size_t budget = BudgetBytes();
            const size_t slotBytes = SlotBytes();
            sort_ = std::make_unique<TQLMKeyBytesSort>(TQLMSortRequest{
                .BudgetBytes = std::max(slotBytes < budget ? budget - slotBytes : 0,
                                        std::max<size_t>(budget / 4, 1))});
        }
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
    last.Size = static_cast<uint32_t>(row_.Size());
    if (last.Size > last.Room) {
        last.At = lastRows_.Take(last.Size);
        last.Room = last.Size;
    }
    row_.WriteTo(last.At);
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
            row_.Show(last.At, last.Size);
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
    keys_.Clear();
    states_.clear();
    statesTaken_ = 0;
    std::vector<TLastRow>().swap(lasts_);
    lastRows_.Release();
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
