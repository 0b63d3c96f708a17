#pragma once

#include "dbengine/base/TQLMIntegerArray.h"
#include "dbengine/sql/TQLMAO.h"

#include <memory>
#include <vector>

class TQLMExpression;
class TQLMVariant;

// GROUP BY with aggregates and HAVING (the operator's condition).
//
// The input is read once in group order through a sort index over the
// GROUP BY columns; a group ends where a key value changes (NULLs form one
// group) and its row is read from the group's last input row, with the
// aggregates of the whole group. Without a GROUP BY list the whole input is
// one group. An empty input gives one row when there are aggregates (each
// at its start value, every other column NULL) and no row otherwise.
class TQLMAOGroupBy : public TQLMAO {
public:
    // 10343 for a GROUP BY item that matches no column or several.
    TQLMAOGroupBy(std::unique_ptr<TQLMAO> input, const TQLMFields* groupBy);

    // DISTINCT is not applied to a grouped result. 10341 for a plain column
    // that is not there, 10342 for one that is not grouped.
    void SetProjection(const TQLMFields& items, int32_t lastIndex, bool distinct) override;

    void DoFirst() override;
    void DoNext() override;
    bool DoEof() override { return end_; }
    int64_t DoGetRecordCount() override;

    const TQLMIntegerArray& GroupColumns() const noexcept { return groupColumns_; }

private:
    std::vector<TQLMExpression*> AggregateExpressions();
    void ResetAggregates();
    void Accumulate();
    void StoreKey();
    bool KeyChanged();
    void ReadGroup();

    bool singleGroup_;
    TQLMIntegerArray groupColumns_;
    std::vector<std::unique_ptr<TQLMVariant>> previousKey_;
    bool end_ = true;
};
