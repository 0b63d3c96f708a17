#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TQLMAO;
class TQLMDataSet;
class TQLMExpression;

// One output column of a relational operator: where its value comes from
// (a field of a dataset, a column of an input operator, or its own
// expression) and how it is shown and defined in a result table.
struct TQLMFieldLink {
    std::string Name;        // unique in the operator and in its result table
    std::string DisplayName; // alias or the name as written; empty until projected
    std::string BaseName;    // the name before it was made unique
    // Through joins: the name in the input that first had the column, which
    // a qualified name (T.COLUMN) finds when the joins' inputs are gone.
    std::string FirstName;
    std::string TableName;
    std::string TableAlias;
    int DataType = 0; // advanced field type
    int32_t Extra = 0;
    int32_t Size = 0;
    uint8_t BlobCompressionAlgorithm = 0;
    uint8_t BlobCompressionMode = 0;
    int32_t BlobBlockSize = 102400;
    TQLMAO* SourceAO = nullptr;           // not owned
    TQLMDataSet* SourceDataSet = nullptr; // not owned
    bool Hidden = false;                  // not part of the visible result
    int32_t SourceColumn = -1;            // in the source operator or the dataset's table fields
    bool Computed = false;                // the value is Expression's
    bool Aggregated = false;              // Expression holds an aggregate
    std::shared_ptr<TQLMExpression> Expression; // shared by copies of a projected column
};
