#pragma once

#include "dbengine/base/TQLMConstraintDefCheck.h"
#include "dbengine/base/TQLMConstraintDefForeignKey.h"
#include "dbengine/base/TQLMConstraintDefForeignKeyAction.h"
#include "dbengine/base/TQLMConstraintDefNotNull.h"
#include "dbengine/base/TQLMConstraintDefPrimary.h"
#include "dbengine/base/TQLMConstraintDefUnique.h"
#include "dbengine/base/TQLMMetaObjectDefs.h"

// The constraints of a table. Items are made through the typed add
// operations. Stream form: the item count (int32), then per item its
// constraint type (byte) and the item's own stream form.
class TQLMConstraintDefs : public TQLMMetaObjectDefs {
public:
    // An unknown type byte raises 30316.
    void LoadFromStream(TQLMStream& stream) override;
    void SaveToStream(TQLMStream& stream) override;
    // Re-creates each source item by its type (unknown types raise 30035).
    void Assign(const TQLMMetaObjectDefs& source) override;
    // Recomputes both flags from the remaining items.
    void Delete(int32_t index) override;
    const char* ClassName() const override { return "TQLMConstraintDefs"; }

    TQLMConstraintDefNotNull* AddNotNull();
    TQLMConstraintDefCheck* AddCheck();
    TQLMConstraintDefPrimary* AddPrimary();
    TQLMConstraintDefUnique* AddUnique();
    TQLMConstraintDefForeignKey* AddForeignKey();             // sets HasForeignKeys
    TQLMConstraintDefForeignKeyAction* AddForeignKeyAction(); // sets HasForeignKeyActions
    TQLMConstraintDef* GetConstraintDef(int32_t index) const;

    // Some foreign-key action (type 5) has an ON UPDATE / ON DELETE action
    // other than NO ACTION.
    bool HasUpdateActions() const;
    bool HasDeleteActions() const;

    bool HasForeignKeys = false;
    bool HasForeignKeyActions = false;

protected:
    void CheckItem(const TQLMMetaObjectDef& definition) const override;

private:
    // An item of the list's own making needs no class check.
    template <class T>
    T* AddNew() {
        return static_cast<T*>(AddOwnItem(std::make_unique<T>()));
    }
    TQLMConstraintDef* AddOfType(int type, int32_t unknownTypeCode);
    void UpdateFlags();
};
