#pragma once

#include "dbengine/base/TQLMConstraintDef.h"

#include <vector>

// UNIQUE key; the third reference names the index that carries the key.
//
// Stream form after the head: the three object IDs (int32 each), each name
// as an int32 count (length + 1) followed by the length byte and the
// characters, the column count (int32), then per column its field object ID
// (int32) and its name in the same counted form.
class TQLMConstraintDefUnique : public TQLMConstraintDef {
public:
    TQLMConstraintDefUnique() : TQLMConstraintDef(ctUnique) {}

    void Assign(const TQLMMetaObjectDef& source) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) const override;

    std::array<TQLMObjectRef, 3> Refs;
    std::vector<TQLMConstraintColumn> Columns;

protected:
    explicit TQLMConstraintDefUnique(TQLMConstraintType type) : TQLMConstraintDef(type) {}
};
