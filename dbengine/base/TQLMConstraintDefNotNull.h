#pragma once

#include "dbengine/base/TQLMConstraintDef.h"

// NOT NULL on one column; the third reference names the column.
//
// Stream form after the head: the three object IDs (int32 each), then each
// name as a count byte (length + 1) followed by the length byte and the
// characters.
class TQLMConstraintDefNotNull : public TQLMConstraintDef {
public:
    TQLMConstraintDefNotNull() : TQLMConstraintDef(ctNotNull) {}

    void Assign(const TQLMMetaObjectDef& source) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) const override;

    std::array<TQLMObjectRef, 3> Refs;
};
