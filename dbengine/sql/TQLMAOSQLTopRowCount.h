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
};
