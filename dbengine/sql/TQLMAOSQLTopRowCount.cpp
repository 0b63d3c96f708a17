#include "dbengine/sql/TQLMAOSQLTopRowCount.h"

#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"

TQLMAOSQLTopRowCount::TQLMAOSQLTopRowCount(std::unique_ptr<TQLMAO> input)
    : TQLMAO(std::move(input), nullptr, "", "") {
    if (!left_)
        throw EQLMException(10380, "Nil pointer occured");
    tableName_ = left_->TableName();
    tableAlias_ = left_->TableAlias();
    for (int32_t i = 0; i < left_->ColumnCount(); ++i) {
        TQLMFieldLink link = left_->Columns()[i];
        link.Hidden = true;
        link.SourceAO = left_.get();
        link.SourceDataSet = nullptr;
        link.SourceColumn = i;
        link.Expression.reset();
        columns_.push_back(std::move(link));
    }
}

int64_t TQLMAOSQLTopRowCount::DoGetRecordCount() {
    if (materialized_ && result_)
        return result_->RecordCount();
    return left_ ? left_->GetRecordCount() : 0;
}
