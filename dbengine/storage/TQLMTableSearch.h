#pragma once

#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"

#include <cstdint>
#include <vector>

class TQLMCursor;
class TQLMIndex;
class TQLMRecordBitmap;
class TQLMTableData;

// One search of a table for a cursor: it gathers the conditions (the
// search's own, the cursor's filters and range), moves what indexes can
// serve out of the expressions, merges the index conditions, picks the index
// to scan by a cost estimate and scans. Expression comparisons taken out
// for the indexes are put back when the object goes, on every path.
//
// Used under the table's critical section, once.
class TQLMTableSearch {
public:
    struct TRequest {
        TQLMScanExpression* Expression = nullptr;
        const TQLMScanSearchCondition* ExtraCondition = nullptr;
        bool FromStartOrEnd = true;
        bool Forward = true;
        TQLMRecordID* FoundID = nullptr;
        TQLMRecordBitmap* Bitmap = nullptr;
        bool FirstOnly = false;
    };

    // What merging two conditions on one index gives: keep A, take B, keep
    // the one with fewer or more key fields, nothing can match, keep both,
    // or A becomes an equality.
    enum TMergeOutcome : uint8_t {
        moKeepA,
        moTakeB,
        moFewerFields,
        moMoreFields,
        moEmpty,
        moKeepBoth,
        moEqualOnA,
    };

    TQLMTableSearch(TQLMTableData& table, TQLMCursor& cursor);
    TQLMTableSearch(const TQLMTableSearch&) = delete;
    TQLMTableSearch& operator=(const TQLMTableSearch&) = delete;
    ~TQLMTableSearch();

    bool Run(const TRequest& request);

    // Merging kept condition A with new condition B (kinds of
    // TQLMScanSearchCondition) whose keys compare as `c` (<0: A's lower)
    // over the smaller key field count.
    static TMergeOutcome MergeOutcome(uint8_t kindA, uint8_t kindB, int c, int32_t countA,
                                      int32_t countB);

private:
    using TConditions = std::vector<TQLMScanSearchCondition>;
    struct TPathHit;

    void CollectScanConditions();
    // False when no record can match.
    bool PrepareScanConditions();
    bool MergeIntoGroup(TConditions& merged, const TQLMScanSearchCondition& incoming);
    void ChooseScanIndex();
    bool ChooseIndexByCost();
    void OrderChosenPair();
    bool RunScan();
    bool PhysicalScan();
    bool IndexOrderScan();
    bool StorageOrderIndexSearch();
    bool OtherIndexScan();
    bool RecordMatchesConditions(const void* recordBuffer);
    // The columns a scan that only reports which records pass may leave
    // unloaded: text stored out of row that no test reads. nullptr when
    // every column is to be read (an index condition or a record filter
    // tests the record, or an expression cannot tell what it reads).
    const std::vector<uint8_t>* UntestedColumns();
    bool NeedsRecordTest() const;
    // The conditions of a scan that tests every record as column tests whose
    // conjunction decides alone which records pass; nullptr when they are
    // not all such tests or a record filter tests the records too.
    const std::vector<TQLMColumnTest>* ColumnTests();
    void BindExpressions(void* recordBuffer);
    // Whether the scan starts at the range's end rather than from the
    // cursor's record; false with `nothing` set when the cursor stands past
    // the end it would leave.
    bool StartsFresh(bool& nothing) const;
    int CompareKeys(const TQLMScanSearchCondition& a, const TQLMScanSearchCondition& b);
    TQLMIndex& IndexOf(int32_t indexID);
    const TQLMScanSearchCondition* Primary() const;
    const TQLMScanSearchCondition* Partner() const;
    bool Report(const TQLMRecordID& id);
    void ReportSorted(std::vector<TQLMRecordID>& ids);

    TQLMTableData& table_;
    TQLMCursor& cursor_;
    int32_t sessionID_;
    // Where candidate rows are read: the table's shared record buffer, or
    // ownBuffer_ in a search nested in another of the table.
    TQLMMemoryBlock ownBuffer_;
    void* buffer_;
    TRequest request_;
    TQLMScanSearchConditionArray collected_;
    TQLMExtractedConditionList extracted_;
    TConditions conditions_; // index conditions first, then expressions
    int32_t indexConditionCount_ = 0;
    int32_t primary_ = -1;
    int32_t partner_ = -1;
    std::vector<uint8_t> untested_;
    std::vector<TQLMColumnTest> columnTests_;
};
