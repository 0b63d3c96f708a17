#pragma once

#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/base/TQLMRecordIDArray.h"
#include "dbengine/sql/TQLMAO.h"

#include <memory>
#include <string>
#include <vector>

class TQLMTable;

// CROSS, INNER, LEFT, RIGHT and FULL joins, with or without NATURAL.
//
// The columns are the left input's followed by the right input's, names
// made unique ("ID", "ID_1", "ID_12" ...). A join other than CROSS reads
// its outer input row by row and, for each row, puts an equality filter
// over the join columns on the inner input's result table, so the table
// search can serve it from an index; the inner side is the one with a usable
// index, else the larger one. Join keys that are NULL match nothing. FULL
// joins remember the matched inner rows and list the others at the end.
class TQLMAOJoin : public TQLMAO {
public:
    // The column lists pair left and right columns (table and column names);
    // CROSS and NATURAL joins take none. 10330-10334 for bad lists.
    TQLMAOJoin(std::unique_ptr<TQLMAO> left, std::unique_ptr<TQLMAO> right, TJoinKind kind,
               bool natural, const TQLMFields* leftColumns, const TQLMFields* rightColumns);
    ~TQLMAOJoin() override;

    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override;
    int64_t DoGetRecordCount() override;

    bool IsJoin() const override { return true; }
    TJoinKind GetJoinKind() const override { return kind_; }
    const TQLMIntegerArray& LeftJoinColumns() const noexcept { return leftJoinColumns_; }
    const TQLMIntegerArray& RightJoinColumns() const noexcept { return rightJoinColumns_; }
    // After DoFirst: whether the left input is read row by row.
    bool OuterIsLeft() const noexcept { return outerIsLeft_; }

protected:
    void AdjustDisplayNames() override;
    void BeforeInputsFreed() override;

private:
    void CopyInputColumns(TQLMAO& input);
    void PairNaturalColumns();
    void FindListColumns(const TQLMFields& list, TQLMIntegerArray& columns, int32_t nativeError);
    void CheckPairs();
    bool FromLeft(int32_t column) const;

    void ChooseInnerSide();
    bool HasUsableIndex(TQLMTable& table, const std::vector<std::string>& joinNames);
    static int64_t WeightedCount(TQLMTable& table);
    // A lookup of the current outer row; true when the inner table has
    // matching rows (it is then on the first of them).
    bool Lookup();
    void EndLookup();
    void EmitOuterAlone();
    void RecordMatch();
    // FULL: from now on the unmatched inner rows; true when the current
    // inner row is one.
    bool StartSecondPhase();
    bool InnerRowUnmatched();
    void CrossNext();

    TJoinKind kind_;
    bool natural_;
    int32_t leftWidth_ = 0;
    TQLMIntegerArray leftJoinColumns_;
    TQLMIntegerArray rightJoinColumns_;
    std::vector<std::string> leftJoinNames_;
    std::vector<std::string> rightJoinNames_;
    TQLMTable* outer_ = nullptr;
    TQLMTable* inner_ = nullptr;
    bool outerIsLeft_ = true;
    bool secondPhase_ = false;
    bool lookupActive_ = false;
    std::unique_ptr<TQLMRecordIDArray> matched_;
    bool innerEmpty_ = false;
};
