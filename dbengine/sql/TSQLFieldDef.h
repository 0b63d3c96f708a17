#pragma once

#include "dbengine/base/TQLMVariant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TQLMAdvFieldDef;

// One column as a CREATE TABLE or ALTER TABLE statement declares it. Every
// attribute carries whether the statement gave it: attributes not given
// keep the field definition's own defaults (or, for ALTER, the column's
// current ones).
class TSQLFieldDef {
public:
    TSQLFieldDef() = default;
    TSQLFieldDef(const TSQLFieldDef&) = delete;
    TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

    // Copies the given attributes into an engine field definition.
    void CopyTo(TQLMAdvFieldDef& target) const;

    std::string Name;
    bool TypeGiven = false;
    uint8_t AdvancedType = 0;
    bool SizeGiven = false;
    int32_t Size = 0;
    bool NullabilityGiven = false;
    bool NotNull = false;
    bool IncrementGiven = false;
    int64_t Increment = 1;
    bool InitialValueGiven = false;
    int64_t InitialValue = 0;
    bool MinimumGiven = false;
    int64_t Minimum = 0;
    bool MaximumGiven = false;
    int64_t Maximum = 0;
    bool CycleGiven = false;
    bool Cycled = false;
    bool BlockSizeGiven = false;
    int32_t BLOBBlockSize = 0;
    bool AlgorithmGiven = false;
    uint8_t CompressionAlgorithm = 0;
    bool ModeGiven = false;
    uint8_t CompressionMode = 0;
    bool DefaultGiven = false;
    TQLMVariant DefaultValue;
    bool MinValueGiven = false;
    TQLMVariant MinValue;
    bool MaxValueGiven = false;
    TQLMVariant MaxValue;
    bool PrimaryKey = false; // the column joins the primary key
    bool Unique = false;     // the column gets a unique index
};

// The columns of a statement, in order; the list owns them.
class TSQLFieldDefs {
public:
    TSQLFieldDef& Add();
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    TSQLFieldDef& Item(int32_t index) const { return *items_.at(index); }

private:
    std::vector<std::unique_ptr<TSQLFieldDef>> items_;
};
