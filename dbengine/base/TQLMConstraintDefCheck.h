#pragma once

#include "dbengine/base/TQLMConstraintDef.h"
#include "dbengine/base/TQLMVariant.h"

// CHECK of one column's allowed minimum and maximum (either may be null);
// the third reference names the column.
//
// Stream form after the head: as NOT NULL, then the minimum and the maximum
// in the TQLMVariant stream form.
class TQLMConstraintDefCheck : public TQLMConstraintDef {
public:
    TQLMConstraintDefCheck() : TQLMConstraintDef(ctCheck) {}

    void Assign(const TQLMMetaObjectDef& source) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) const override;

    std::array<TQLMObjectRef, 3> Refs;
    TQLMVariant MinValue;
    TQLMVariant MaxValue;
};
