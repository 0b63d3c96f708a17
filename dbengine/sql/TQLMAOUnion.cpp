/*
 * Combines two inputs as UNION, INTERSECT or EXCEPT. The constructor chooses which input is
 * scanned and which is probed, executes both, and then PairColumns builds the output columns along
 * with the matching field-number lists of the two sides. The output columns link into one input's
 * result table at a time, and BindColumnsTo switches them, so for UNION DoFirst and DoNext rebind
 * from left to right once the left input runs out. For INTERSECT and EXCEPT the rows come from the
 * scan input, and SkipToQualifyingRow moves past every row that ScanRowQualifies rejects after
 * looking it up in the probe.
 */
#include "dbengine/sql/TQLMAOUnion.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMVariant.h"
#include "dbengine/sql/QLMAONames.h"

#include <algorithm>
#include <set>

namespace {

constexpr const char* kEmptyList = "Empty field list, item count = %d";

// Every read of an input's rows goes through this check, which raises 10340 when the input has no
// result table or that table has no cursor handle.
TQLMTable& ResultOf(TQLMAO& input) {
    if (input.ResultTable() == nullptr || input.ResultTable()->Handle() == nullptr)
        throw EQLMException(10340, "Nil pointer occured");
    return *input.ResultTable();
}

} // namespace

TQLMAOUnion::TQLMAOUnion(std::unique_ptr<TQLMAO> left, std::unique_ptr<TQLMAO> right,
                         TOperation operation, bool corresponding, bool distinct,
                         const TQLMFields* correspondingBy)
    : TQLMAO(std::move(left), std::move(right), "", ""), operation_(operation) {
    if (!left_ || !right_)
        throw EQLMException(10340, "Nil pointer occured");
    // EXCEPT always probes the right input, because only rows of the left are kept. INTERSECT also
    // probes the right input when the left is a base table, and otherwise probes the left and
    // scans the right.
    if (operation_ == uoExcept || (operation_ == uoIntersect && left_->IsBaseTable())) {
        probe_ = right_.get();
        scan_ = left_.get();
    } else if (operation_ == uoIntersect) {
        probe_ = left_.get();
        scan_ = right_.get();
    }
    // This is set before the Execute calls below, so that the probe's result table is sorted over
    // all its columns when the lookups run.
    if (probe_ != nullptr)
        probe_->SetSortByAllColumns(true);
    left_->BeginRead();
    left_->Execute(false);
    right_->BeginRead();
    right_->Execute(false);
    PairColumns(corresponding, distinct, correspondingBy);
}

// ---------------------------------------------------------------- column pairs

std::vector<TQLMAOUnion::TField> TQLMAOUnion::VisibleFields(TQLMAO& input) {
    const TQLMCursor& cursor = *ResultOf(input).Handle();
    std::vector<TField> fields;
    // These are the input's visible columns in order: its projection if it has one, otherwise
    // every column that is not hidden.
    const std::vector<int32_t> projected = [&] {
        std::vector<int32_t> columns;
        for (int32_t i = 0; i < input.Projection().Count(); ++i)
            columns.push_back(input.Projection()[i]);
        if (columns.empty())
            for (int32_t i = 0; i < input.ColumnCount(); ++i)
                if (!input.Columns()[i].Hidden)
                    columns.push_back(i);
        return columns;
    }();
    for (int32_t i = 0; i < cursor.GetVisibleFieldCount(); ++i) {
        const TQLMFieldDef& def = *cursor.VisibleFieldDefs->GetFieldDef(i);
        TField field{def.Name,
                     def.AdvancedType,
                     def.Size,
                     def.BLOBCompressionAlgorithm,
                     def.BLOBCompressionMode,
                     def.BLOBBlockSize,
                     def.TableFieldNumber,
                     "",
                     ""};
        // A visible field beyond the projected list keeps an empty table name and alias.
        if (static_cast<size_t>(i) < projected.size()) {
            const TQLMFieldLink& link = input.Columns()[projected[i]];
            field.TableName = link.TableName;
            field.TableAlias = link.TableAlias;
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

int32_t TQLMAOUnion::FindByName(const std::vector<TField>& fields, const std::string& name) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (SameColumnName(fields[i].Name, name))
            return static_cast<int32_t>(i);
    return -1;
}

void TQLMAOUnion::PairColumns(bool corresponding, bool distinct,
                              const TQLMFields* correspondingBy) {
    const std::vector<TField> left = VisibleFields(*left_);
    const std::vector<TField> right = VisibleFields(*right_);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // An empty BY list raises 10337. A name that is missing on either side is passed over, so the
    // error for having no pairs at all comes later as 10339.
    if (correspondingBy != nullptr) {
        if (correspondingBy->empty())
            throw EQLMException::CreateFmt(10337, kEmptyList, {0});
        for (const TQLMSelectListItem& item : *correspondingBy) {
            const int32_t l = FindByName(left, item.ColumnName);
            const int32_t r = FindByName(right, item.ColumnName);
            if (l >= 0 && r >= 0)
                pairs.emplace_back(l, r);
        }
    } else if (corresponding) {
        for (size_t l = 0; l < left.size(); ++l) {
            // Each left column pairs with the first right column of the same name. Right columns
            // whose names do not appear on the left are dropped.
            const int32_t r = FindByName(right, left[l].Name);
            if (r >= 0)
                pairs.emplace_back(static_cast<int32_t>(l), r);
        }
    } else {
        // Pairing by position stops at the shorter side. For example, inputs of 3 and 5 columns
        // give the pairs (0,0), (1,1) and (2,2).
        for (size_t i = 0; i < right.size() && i < left.size(); ++i)
            pairs.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(i));
    }
    std::vector<std::string> names;
    for (const auto& [l, r] : pairs) {
        const TField& leftField = left[l];
        const TField& rightField = right[r];
        // A pair of types with no common type is dropped. A non-scalar type is dropped for
        // INTERSECT and EXCEPT, is kept by UNION ALL, and makes UNION without ALL raise 10336.
        if (GetCommonAdvancedDataType(leftField.Type, rightField.Type) == 0)
            continue;
        if (!IsScalarAdvancedFieldType(leftField.Type)) {
            if (operation_ != uoUnion)
                continue;
            if (distinct)
                throw EQLMException::CreateFmt(
                    10336, "Invalid field type for UNION without ALL: field name = %s",
                    {leftField.Name});
        }
        AddPair(leftField, rightField);
        names.push_back(leftField.Name);
    }
    if (leftFieldNumbers_.Count() != rightFieldNumbers_.Count())
        throw EQLMException::CreateFmt(10338, "Error - different lists length. L1 = %d, L2 = %d",
                                       {leftFieldNumbers_.Count(), rightFieldNumbers_.Count()});
    if (leftFieldNumbers_.Count() == 0)
        throw EQLMException::CreateFmt(10339, kEmptyList, {0});
    // The probe counts as fully paired when the distinct field numbers it pairs cover all its
    // visible fields. ScanRowQualifies relies on this before it searches by the sort index.
    if (probe_ != nullptr) {
        const TQLMIntegerArray& probeFields =
            probe_ == left_.get() ? leftFieldNumbers_ : rightFieldNumbers_;
        std::set<int32_t> paired;
        for (int32_t i = 0; i < probeFields.Count(); ++i)
            paired.insert(probeFields[i]);
        const std::vector<TField> probeVisible = probe_ == left_.get() ? left : right;
        probeFullyPaired_ = paired.size() == probeVisible.size();
    }
    if (distinct)
        SetDistinct(JoinColumnNames(names));
    // For INTERSECT with the left input probed, the output reads from the right (scan) input
    // through its field numbers. Every other case reads from the left input.
    BindColumnsTo(probe_ == left_.get() && scan_ != nullptr ? *scan_ : *left_,
                  probe_ == left_.get() && scan_ != nullptr ? rightFieldNumbers_
                                                            : leftFieldNumbers_);
}

void TQLMAOUnion::AddPair(const TField& left, const TField& right) {
    TQLMFieldLink link;
    link.Name = left.Name;
    link.DisplayName = left.Name;
    link.TableName = left.TableName;
    link.TableAlias = left.TableAlias;
    link.DataType = left.Type;
    // The output column takes its name, type and table from the left side, but takes the larger of
    // the two sizes and BLOB block sizes so that values from either side fit.
    link.Size = std::max(left.Size, right.Size);
    link.BlobCompressionAlgorithm = left.BlobAlgorithm;
    link.BlobCompressionMode = left.BlobMode;
    link.BlobBlockSize = std::max(left.BlobBlockSize, right.BlobBlockSize);
    link.SourceDataSet = left_->ResultTable();
    link.SourceColumn = left.TableFieldNo;
    columns_.push_back(std::move(link));
    leftFieldNumbers_.Append(left.TableFieldNo);
    rightFieldNumbers_.Append(right.TableFieldNo);
}

void TQLMAOUnion::BindColumnsTo(TQLMAO& input, const TQLMIntegerArray& fieldNumbers) {
    // Only the first columns, up to the shorter of the two counts, are rebound, each to the result
    // table of the given input.
    for (int32_t i = 0; i < ColumnCount() && i < fieldNumbers.Count(); ++i) {
        TQLMFieldLink& link = columns_[i];
        link.SourceDataSet = input.ResultTable();
        link.SourceColumn = fieldNumbers[i];
    }
}

// ---------------------------------------------------------------- probing

bool TQLMAOUnion::ScanRowQualifies() {
    TQLMTable& probe = ResultOf(*probe_);
    TQLMTable& scan = ResultOf(*scan_);
    const bool probeIsLeft = probe_ == left_.get();
    const TQLMIntegerArray& probeFields = probeIsLeft ? leftFieldNumbers_ : rightFieldNumbers_;
    const TQLMIntegerArray& scanFields = probeIsLeft ? rightFieldNumbers_ : leftFieldNumbers_;
    bool found = false;
    // An empty probe matches nothing. INTERSECT therefore keeps no rows and EXCEPT keeps every
    // scan row.
    if (probe.RecordCount() > 0) {
        std::vector<std::unique_ptr<TQLMVariant>> values;
        for (int32_t i = 0; i < scanFields.Count(); ++i) {
            values.push_back(std::make_unique<TQLMVariant>());
            scan.GetFieldValue(*values.back(), scanFields[i], true, true);
        }
        // The key search needs the probe's sort index as the dataset's own;
        // a projection that hides some of its columns leaves it to the cursor.
        if (probeFullyPaired_ && probe.CurrentIndex() != nullptr) {
            probe.SetKey();
            // NULL values are not written into the key, so those key fields stay as SetKey left
            // them.
            for (int32_t i = 0; i < probeFields.Count(); ++i)
                if (!values[i]->IsNull())
                    probe.SetFieldValue(*values[i], probeFields[i], true);
            found = probe.GotoKey();
        } else {
            // Search the paired columns alone.
            TQLMCursor& cursor = *probe.Handle();
            std::vector<std::string> names;
            std::vector<const TQLMVariant*> keys;
            for (int32_t i = 0; i < probeFields.Count(); ++i) {
                names.push_back(cursor.FieldDefs->GetFieldDef(probeFields[i])->Name);
                keys.push_back(values[i].get());
            }
            // The search reads candidate rows into a buffer of its own.
            const TQLMMemoryBlock buffer = cursor.AllocRecordBuffer();
            // The cursor's own record buffer is put back on both the normal path and the exception
            // path, so the probe's current record survives the search.
            void* const saved = cursor.RecordBuffer;
            cursor.RecordBuffer = buffer.Get();
            try {
                found = cursor.Locate(names, keys, false, false);
            } catch (...) {
                cursor.RecordBuffer = saved;
                throw;
            }
            cursor.RecordBuffer = saved;
        }
    }
    // INTERSECT keeps a scan row that is found in the probe, and EXCEPT keeps one that is not.
    return operation_ == uoIntersect ? found : !found;
}

void TQLMAOUnion::SkipToQualifyingRow() {
    while (!scan_->Eof() && !ScanRowQualifies())
        scan_->Next();
}

// ---------------------------------------------------------------- reading

void TQLMAOUnion::DoFirst() {
    left_->First();
    right_->First();
    if (operation_ == uoUnion) {
        BindColumnsTo(*left_, leftFieldNumbers_);
        readingLeft_ = true;
    }
    // For UNION both inputs are at their end here only when both are empty.
    if (DoEof())
        return;
    if (operation_ != uoUnion) {
        SkipToQualifyingRow();
        return;
    }
    // When the left input is empty, UNION starts directly on the right input's first row.
    if (left_->Eof()) {
        BindColumnsTo(*right_, rightFieldNumbers_);
        readingLeft_ = false;
    }
}

void TQLMAOUnion::DoNext() {
    if (DoEof())
        return;
    if (operation_ != uoUnion) {
        scan_->Next();
        SkipToQualifyingRow();
        return;
    }
    // Once reading has moved to the right input, the left is never read again until the next
    // DoFirst.
    if (!readingLeft_) {
        right_->Next();
        return;
    }
    left_->Next();
    // The switch happens only while the right input still has rows. If both are exhausted,
    // readingLeft_ stays true and DoEof already reports the end.
    if (left_->Eof() && !right_->Eof()) {
        BindColumnsTo(*right_, rightFieldNumbers_);
        readingLeft_ = false;
    }
}

bool TQLMAOUnion::DoEof() {
    if (operation_ != uoUnion)
        return scan_->Eof();
    return left_->Eof() && right_->Eof();
}
