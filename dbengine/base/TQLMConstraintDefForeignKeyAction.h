#pragma once

#include "dbengine/base/TQLMConstraintDef.h"

#include <vector>

// The referential-action record a table keeps for a foreign key of another
// table that points at it: the first reference is the referencing table, the
// second the foreign key itself; actions, MATCH option and columns are copied
// from the foreign key.
//
// Stream form after the head: reference 1 (int32 name length, characters,
// int32 object ID), reference 2 in the same form, ON DELETE, ON UPDATE and
// MATCH (bytes), column count (int32), then per column its field object ID
// (int32), name length (int32) and characters.
class TQLMConstraintDefForeignKeyAction : public TQLMConstraintDef {
public:
    TQLMConstraintDefForeignKeyAction() : TQLMConstraintDef(ctForeignKeyAction) {}

    void Assign(const TQLMMetaObjectDef& source) override;
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) const override;

    std::array<TQLMObjectRef, 2> Refs;
    uint8_t OnDeleteAction = raRestrict; // TQLMReferentialAction
    uint8_t OnUpdateAction = raRestrict;
    uint8_t MatchOption = moNone; // TQLMMatchOption
    std::vector<TQLMConstraintColumn> Columns;

protected:
    explicit TQLMConstraintDefForeignKeyAction(TQLMConstraintType type) : TQLMConstraintDef(type) {}
};
