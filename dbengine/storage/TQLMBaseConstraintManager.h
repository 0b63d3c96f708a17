#pragma once

#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/TQLMDefinitionStamp.h"

#include <cstdint>
#include <string>

class TQLMBaseSession;
class TQLMCursor;
class TQLMIndexDef;
class TQLMStream;
class TQLMTableData;

// The constraints of one table and the check of a record against them
// before it is posted. A foreign key spans two tables: the referencing table
// holds the FOREIGN KEY, the referenced table a FOREIGN KEY ACTION record
// that names the referencing table and the actions to run when one of its
// rows is deleted or its key updated.
//
// No lock of its own: the owning table calls it under its critical section.
class TQLMBaseConstraintManager {
public:
    explicit TQLMBaseConstraintManager(TQLMTableData& table) : table_(table) {}
    TQLMBaseConstraintManager(const TQLMBaseConstraintManager&) = delete;
    TQLMBaseConstraintManager& operator=(const TQLMBaseConstraintManager&) = delete;

    // The definitions' stream form.
    void LoadFromStream(TQLMStream& stream);
    void SaveToStream(TQLMStream& stream);

    // Every constraint in definition order; the first that fails raises.
    // Foreign keys are left out with `skipForeignKeys`.
    void CheckConstraints(TQLMCursor& cursor, TQLMBaseSession* session, bool skipForeignKeys,
                          const TQLMRecordID& recordID, bool insert, const void* oldBuffer,
                          const void* newBuffer);
    // Fills in the object IDs of the definition's index and columns from
    // their names.
    void ResolveConstraint(TQLMConstraintDef& definition);
    void ResolveAllConstraints();
    // Unnamed constraints get generated names that no other constraint of
    // the table has.
    void NameUnnamedConstraints();
    // A primary index gets a PRIMARY KEY constraint, a unique index a
    // UNIQUE constraint; other indexes none.
    void AddIndexConstraint(const TQLMIndexDef& indexDef);
    // Deletes the first PRIMARY KEY or UNIQUE constraint of the index.
    void DropIndexConstraint(int32_t indexID);
    // The action record of a foreign key of the table `tableName` that
    // references this table, named after the foreign key.
    TQLMConstraintDefForeignKeyAction& AddForeignKeyAction(const TQLMConstraintDefForeignKey& key,
                                                           const std::string& tableName,
                                                           int32_t tableID);

    // Write access may change the definitions: it renews the stamp.
    TQLMConstraintDefs& ConstraintDefs() noexcept {
        stamp_.Renew();
        return constraintDefs_;
    }
    const TQLMConstraintDefs& ConstraintDefs() const noexcept { return constraintDefs_; }
    // Renewed whenever the definitions may have changed: a cursor's copy
    // taken at the same stamp is still current.
    uint64_t Stamp() const noexcept { return stamp_.Value(); }

private:
    void CheckKey(const TQLMConstraintDefUnique& key, TQLMBaseSession* session,
                  const TQLMRecordID& recordID, bool insert, const void* oldBuffer,
                  const void* newBuffer);
    void CheckNotNull(const TQLMConstraintDefNotNull& constraint, const void* newBuffer);
    void CheckRange(const TQLMConstraintDefCheck& constraint, const void* newBuffer);
    // A name of the base followed by random numbers until no constraint has it.
    std::string UniqueName(const std::string& base, int32_t below) const;

    TQLMConstraintDefs constraintDefs_;
    TQLMTableData& table_;
    TQLMDefinitionStamp stamp_;
};
