#pragma once

#include "dbengine/base/TQLMIndexColumn.h"
#include "dbengine/base/TQLMMetaObjectDef.h"

#include <cstdint>
#include <vector>

// One index of a table.
//
// Stream form after the head: kind, unique flag, primary flag (bytes),
// column count (int32), root page number (int32), then per column the name
// (length byte and characters), the descending and the case-insensitive flag
// (bytes). The not-stored flag is not streamed; loading clears it.
class TQLMIndexDef : public TQLMMetaObjectDef {
public:
    void Assign(const TQLMMetaObjectDef& source) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) const override;

    // An index outside 0..count-1 is a range error.
    TQLMIndexColumn& GetColumn(int32_t index);
    const TQLMIndexColumn& GetColumn(int32_t index) const;
    int32_t GetColumnCount() const noexcept { return static_cast<int32_t>(columns_.size()); }
    // Adds empty columns at the end or drops the last ones.
    void SetColumnCount(int32_t count);

    uint8_t Kind = 0; // 0 B-tree, the only kind the engine creates
    bool Unique = false;
    bool Primary = false;
    int32_t RootPageNo = -1; // kept by the B-tree index; -1 while it has no page
    // Working indexes that are left out of the index list's stream form.
    bool NotStored = false;

private:
    std::vector<TQLMIndexColumn> columns_;
};
