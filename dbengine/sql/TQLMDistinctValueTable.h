#pragma once

#include <cstdint>
#include <memory>

class TQLMTable;
class TQLMVariant;

// The values a DISTINCT aggregate has met in one group, kept in a temporary
// table with an index on its one column "Expr", so that a group of any size
// is searched through the index and held on disk rather than in memory. The
// table goes with the object.
class TQLMDistinctValueTable {
public:
    // A column of the advanced type and size (an autoincrement type is kept
    // as its plain integer type).
    TQLMDistinctValueTable(int advancedType, int32_t size);
    ~TQLMDistinctValueTable();
    TQLMDistinctValueTable(const TQLMDistinctValueTable&) = delete;
    TQLMDistinctValueTable& operator=(const TQLMDistinctValueTable&) = delete;

    // True, and the value kept, the first time the value is met.
    bool Take(const TQLMVariant& value);

private:
    std::unique_ptr<TQLMTable> table_;
};
