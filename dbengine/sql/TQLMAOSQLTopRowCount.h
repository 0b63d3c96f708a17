#pragma once

#include "dbengine/sql/TQLMAO.h"

#include <memory>

// A pass-through operator over a table operator, so that TOP can be applied
// by the base materialisation (which a table operator does not run).
//
// With ORDER BY the table gives its rows in that order: equal keys then
// come as an ORDER BY without TOP over the same table has them (read in the
// same order, through the index that serves the sort or sorted with their
// arrival). Where nothing here changes the rows further (no condition, no
// DISTINCT), the table keeps only TOP's window of them (TopRowsKept), and
// where its rows are this operator's columns as they are, its result is
// taken over rather than copied again.
class TQLMAOSQLTopRowCount : public TQLMAO {
public:
    explicit TQLMAOSQLTopRowCount(std::unique_ptr<TQLMAO> input);

    void DoFirst() override { left_->First(); }
    void DoNext() override { left_->Next(); }
    bool DoEof() override { return left_->Eof(); }
    int64_t DoGetRecordCount() override;
    void Materialize() override;

protected:
    void ExecuteInputs() override;

private:
    // Gives the table the order of the sort lists, and TOP's window where it
    // can keep it; false where it takes neither.
    bool OrderInput();
    // The table's result holds this operator's rows, TOP applied, as they
    // are to be shown: taken over, each shown column bound to its field.
    bool TakeOverInputResult();

    // The table applied TOP.
    bool inputTookTop_ = false;
};
