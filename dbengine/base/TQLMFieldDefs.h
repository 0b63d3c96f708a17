#pragma once

#include "dbengine/base/TQLMFieldDef.h"
#include "dbengine/base/TQLMMetaObjectDefs.h"

#include <string>

// The columns of a table. Every definition is streamed with the list's
// format version, which the table's field manager sets before each load or
// save.
class TQLMFieldDefs : public TQLMMetaObjectDefs {
public:
    TQLMMetaObjectDef* InternalAddCreated() override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) override;
    const char* ClassName() const override { return "TQLMFieldDefs"; }

    TQLMFieldDef* GetFieldDef(int32_t index) const;
    // GetFieldDef for an index the caller has just checked against GetCount.
    TQLMFieldDef* FieldDefAt(int32_t index) const noexcept {
        return static_cast<TQLMFieldDef*>(ItemAt(index));
    }
    TQLMFieldDef* AddFieldDef();
    TQLMFieldDef* FindFieldDef(const std::string& name) const;

    // Lays out the record buffer and the stored row: both begin with a
    // null bitmap of ceil(n / 8) bytes (bit i set = column i is null), then
    // each column in order, with its full value size in the buffer and its
    // stored size in the row. Sets the three flags below.
    void CalcFieldOffsets();

    bool HasBLOBOrStringFields = false;
    bool HasAutoincFields = false;
    bool HasDefaultValues = false;
    double FormatVersion = QLMDefaultMetadataVersion;

protected:
    void CheckItem(const TQLMMetaObjectDef& definition) const override;
};
