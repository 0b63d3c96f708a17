#pragma once

#include "dbengine/sql/TQLMAO.h"

#include <memory>

// A pass-through operator over a table operator, so that TOP can be applied
// by the base materialisation (which a table operator does not run).
class TQLMAOSQLTopRowCount : public TQLMAO {
public:
    explicit TQLMAOSQLTopRowCount(std::unique_ptr<TQLMAO> input);

    void DoFirst() override { left_->First(); }
    void DoNext() override { left_->Next(); }
    bool DoEof() override { return left_->Eof(); }
    int64_t DoGetRecordCount() override;

protected:
    void ExecuteInputs() override;

private:
    // Hands the sort and the rows TOP takes of it down to the table, which
    // then copies only those rows, read as its rows lie, rather than each of
    // its rows being read and copied here to be sorted; false (the table
    // left as it was) where the answer could differ.
    bool SortInputKeepingTopRows();
};
