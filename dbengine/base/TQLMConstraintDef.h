#pragma once

#include "dbengine/base/TQLMMetaObjectDef.h"

#include <array>
#include <cstdint>
#include <string>

// Constraint types; the constraint list writes the type in front of each item.
enum TQLMConstraintType : uint8_t {
    ctPrimaryKey = 0,
    ctForeignKey = 1,
    ctUnique = 2,
    ctNotNull = 3,
    ctCheck = 4,
    // The referential-action record a table keeps for a foreign key of
    // another table that points at it.
    ctForeignKeyAction = 5,
};

// Referential actions and MATCH options of foreign keys.
enum TQLMReferentialAction : uint8_t {
    raRestrict = 0,
    raCascade = 1,
    raSetNull = 2,
    raSetDefault = 3,
    raNoAction = 4,
};
enum TQLMMatchOption : uint8_t { moNone = 0, moFull = 1, moPartial = 2 };

// A reference to another schema object by name and object ID.
struct TQLMObjectRef {
    std::string Name; // at most 255 characters can be stored
    int32_t ObjectID = -1;
};

// One column of a key constraint: the column's name and its field object ID.
struct TQLMConstraintColumn {
    std::string Name; // at most 255 characters
    int32_t FieldObjectID = -1;
};

// Base of the six constraint kinds. The type is not part of an item's own
// stream form.
class TQLMConstraintDef : public TQLMMetaObjectDef {
public:
    // The source must be a constraint of the same type (EQLMInvalidCast otherwise).
    void Assign(const TQLMMetaObjectDef& source) override;

    TQLMConstraintType ConstraintType() const noexcept { return type_; }

protected:
    explicit TQLMConstraintDef(TQLMConstraintType type) : type_(type) {}

private:
    TQLMConstraintType type_;
};
