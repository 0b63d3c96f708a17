#pragma once

#include "dbengine/access/QLMTableProgress.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <string>
#include <vector>

class TQLMDataSet;
class TQLMTable;

enum class TQLMBatchMode { batAppend, batUpdate, batAppendUpdate, batCopy, batDelete };

// The settings of a batch move between an engine dataset and a table, kept
// for the components and forms that carry them. It has no operation that
// moves records: copying records is CopyDataSetRecords' work.
//
// Source and Destination are cleared when their component is destroyed.
class TQLMBatchMove : public TComponent {
public:
    explicit TQLMBatchMove(TComponent* owner);
    ~TQLMBatchMove() override;

    TQLMDataSet* Source() const noexcept { return source_; }
    void SetSource(TQLMDataSet* source);
    TQLMTable* Destination() const noexcept { return destination_; }
    void SetDestination(TQLMTable* destination);
    const std::vector<std::string>& Mappings() const noexcept { return mappings_; }
    // Takes a copy of the lines.
    void SetMappings(const std::vector<std::string>& lines) { mappings_ = lines; }

    bool AbortOnKeyViol = true;
    bool AbortOnProblem = true;
    std::string ChangedTableName;
    int64_t CommitCount = 1000;
    std::string KeyViolTableName;
    TQLMBatchMode Mode = TQLMBatchMode::batAppend;
    TQLMTableProgress OnProgress;
    std::string ProblemTableName;
    int64_t RecordCount = 0;
    bool UseTransactions = true;

private:
    void Watch(TQLMDataSet* dataSet);
    void Unwatch(TQLMDataSet* dataSet) noexcept;
    void Removed(TQLMDataSet* dataSet) noexcept;

    TQLMDataSet* source_ = nullptr;
    TQLMTable* destination_ = nullptr;
    std::vector<std::string> mappings_;
};
