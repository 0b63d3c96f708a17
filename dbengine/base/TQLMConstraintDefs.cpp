/*
 * Keeps a table's constraints, creating each item as the class that its type names, and keeps two
 * flags that tell whether a foreign key or a foreign-key action is present. Each item is written
 * as a type byte followed by the item's own form and read back the same way, after the base list
 * has handled its own part and left loadedCount_. The flags let HasUpdateActions and
 * HasDeleteActions return false without a scan when no action record is present.
 */
#include "dbengine/base/TQLMConstraintDefs.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMDefStreamIO.h"

TQLMConstraintDefNotNull* TQLMConstraintDefs::AddNotNull() {
    return AddNew<TQLMConstraintDefNotNull>();
}

TQLMConstraintDefCheck* TQLMConstraintDefs::AddCheck() {
    return AddNew<TQLMConstraintDefCheck>();
}

TQLMConstraintDefPrimary* TQLMConstraintDefs::AddPrimary() {
    return AddNew<TQLMConstraintDefPrimary>();
}

TQLMConstraintDefUnique* TQLMConstraintDefs::AddUnique() {
    return AddNew<TQLMConstraintDefUnique>();
}

TQLMConstraintDefForeignKey* TQLMConstraintDefs::AddForeignKey() {
    // Set before the item is added, so the flag stays true even if the item is later filled in a
    // different way.
    HasForeignKeys = true;
    return AddNew<TQLMConstraintDefForeignKey>();
}

TQLMConstraintDefForeignKeyAction* TQLMConstraintDefs::AddForeignKeyAction() {
    HasForeignKeyActions = true;
    return AddNew<TQLMConstraintDefForeignKeyAction>();
}

// Appends a new, empty item of the given type. An unknown type raises with the caller's code, and
// only code 30316 gets a message that names the type; for example, type 9 gives "Unknown
// Constraint Type: '9'".
TQLMConstraintDef* TQLMConstraintDefs::AddOfType(int type, int32_t unknownTypeCode) {
    switch (type) {
    case ctPrimaryKey:
        return AddPrimary();
    case ctForeignKey:
        return AddForeignKey();
    case ctUnique:
        return AddUnique();
    case ctNotNull:
        return AddNotNull();
    case ctCheck:
        return AddCheck();
    case ctForeignKeyAction:
        return AddForeignKeyAction();
    }
    if (unknownTypeCode == 30316)
        throw EQLMException::CreateFmt(30316, "Unknown Constraint Type: '%d'", {type});
    throw EQLMException(unknownTypeCode, "Not implemented yet");
}

TQLMConstraintDef* TQLMConstraintDefs::GetConstraintDef(int32_t index) const {
    return static_cast<TQLMConstraintDef*>(GetItem(index));
}

void TQLMConstraintDefs::LoadFromStream(TQLMStream& stream) {
    // The flags are reset because AddOfType sets them again as foreign keys and actions are read.
    HasForeignKeys = false;
    HasForeignKeyActions = false;
    TQLMMetaObjectDefs::LoadFromStream(stream);
    for (int32_t i = 0; i < loadedCount_; ++i) {
        uint8_t type = ReadDefByte(stream, 10220);
        // The item is appended before its data is read, so a failed read would leave an empty item
        // at the end; the catch removes it, and Delete also recomputes the flags.
        TQLMConstraintDef* item = AddOfType(type, 30316);
        try {
            item->LoadFromStream(stream);
        } catch (...) {
            // Only items read completely stay in the list.
            Delete(GetCount() - 1);
            throw;
        }
    }
}

void TQLMConstraintDefs::SaveToStream(TQLMStream& stream) {
    TQLMMetaObjectDefs::SaveToStream(stream);
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TQLMConstraintDef& item = *GetConstraintDef(i);
        // The type byte goes in front of each item because an item's own form leaves it out;
        // LoadFromStream reads the byte back to pick the class.
        WriteDefByte(stream, item.ConstraintType(), 10219);
        item.SaveToStream(stream);
    }
}

// Rebuilds the list by creating an item of each source item's type and copying into it. A source
// item that is not a constraint raises 30035, and so does an unknown type, through AddOfType. If
// an exception is raised partway, the items copied so far stay.
void TQLMConstraintDefs::Assign(const TQLMMetaObjectDefs& source) {
    Clear();
    HasForeignKeys = false;
    HasForeignKeyActions = false;
    for (int32_t i = 0; i < source.GetCount(); ++i) {
        auto* item = dynamic_cast<const TQLMConstraintDef*>(source.GetItem(i));
        if (!item)
            throw EQLMException(30035, "Not implemented yet");
        AddOfType(item->ConstraintType(), 30035)->Assign(*item);
    }
}

void TQLMConstraintDefs::Delete(int32_t index) {
    // The flags are rescanned because removing one foreign key does not show whether another one
    // remains.
    TQLMMetaObjectDefs::Delete(index);
    UpdateFlags();
}

void TQLMConstraintDefs::UpdateFlags() {
    HasForeignKeys = false;
    HasForeignKeyActions = false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        int type = GetConstraintDef(i)->ConstraintType();
        HasForeignKeys |= type == ctForeignKey;
        HasForeignKeyActions |= type == ctForeignKeyAction;
    }
}

// Only action records count, and only raNoAction makes a record not count; for example, one record
// with OnUpdateAction raRestrict makes this return true.
bool TQLMConstraintDefs::HasUpdateActions() const {
    if (!HasForeignKeyActions)
        return false;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (auto* action = GetConstraintDef(i); action->ConstraintType() == ctForeignKeyAction)
            if (static_cast<const TQLMConstraintDefForeignKeyAction*>(action)->OnUpdateAction !=
                raNoAction)
                return true;
    return false;
}

// Does the same scan as HasUpdateActions, but tests OnDeleteAction.
bool TQLMConstraintDefs::HasDeleteActions() const {
    if (!HasForeignKeyActions)
        return false;
    for (int32_t i = 0; i < GetCount(); ++i)
        if (auto* action = GetConstraintDef(i); action->ConstraintType() == ctForeignKeyAction)
            if (static_cast<const TQLMConstraintDefForeignKeyAction*>(action)->OnDeleteAction !=
                raNoAction)
                return true;
    return false;
}

// Only the cast to the constraint base is checked, so any of the six kinds passes.
void TQLMConstraintDefs::CheckItem(const TQLMMetaObjectDef& definition) const {
    if (!dynamic_cast<const TQLMConstraintDef*>(&definition))
        throw EQLMInvalidCast("Invalid class typecast");
}
