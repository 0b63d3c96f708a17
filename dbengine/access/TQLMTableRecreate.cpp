// TQLMTable: import from any dataset, restructure and repair. These report
// through a log and a Boolean result instead of raising, except for the
// checks made before they start.

#include "dbengine/access/QLMDefinitionConverters.h"
#include "dbengine/access/QLMRecordCopy.h"
#include "dbengine/access/QLMWriteCommits.h"
#include "dbengine/access/TQLMCopyTransaction.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMRandomName.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMValueScope.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "platform/data/EDatabaseError.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace {

// The message of the exception being handled; "Unknown error" for
// exceptions that are not the system's own.
std::string CurrentMessage() {
    try {
        throw;
    } catch (const Exception& e) {
        return e.Message();
    } catch (...) {
        return "Unknown error";
    }
}

// Framework fields as an import creates them: strings of fixed length, wide
// strings with room for two bytes a character.
void MapImportedFieldDefs(TFieldDefs& fieldDefs) {
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        TFieldDef& def = fieldDefs.Items(i);
        if (def.DataType == ftString)
            def.DataType = ftFixedChar;
        else if (def.DataType == ftWideString)
            def.Size *= 2;
    }
}

// Whether the exception being handled is a failure of the storage beneath
// a database (IsStorageFailure).
bool CurrentIsStorageFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return IsStorageFailure(e);
    } catch (...) {
        return false;
    }
}

// Whether the error stands for a commit that was made but whose durability
// the medium did not confirm.
bool MadeButNotConfirmed(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return TQLMDataSet::CommitNotConfirmed(e);
    } catch (...) {
        return false;
    }
}

} // namespace

// ---- import

// Indexes and foreign keys over columns that an engine source does not show
// (a projection) cannot be made on the new table: they are left out.
void TQLMTable::DropDefinitionsOverMissingColumns() {
    auto allShown = [this](const std::string& fields) {
        std::vector<std::string> names;
        SplitFieldList(names, fields);
        return std::all_of(names.begin(), names.end(), [this](const std::string& name) {
            return advFieldDefs_.Find(name) != nullptr;
        });
    };
    for (int i = IndexDefs().Count() - 1; i >= 0; --i)
        if (!allShown(IndexDefs()[i].Fields))
            IndexDefs().Remove(i);
    TQLMForeignKeyDefs remaining;
    for (int32_t i = 0; i < foreignKeyDefs_.GetCount(); ++i)
        if (allShown(foreignKeyDefs_.GetItem(i)->Columns))
            remaining.Add()->Assign(*foreignKeyDefs_.GetItem(i));
    foreignKeyDefs_.Assign(remaining);
}

void TQLMTable::TakeSourceDefinitions(TDataSet& source) {
    IndexDefs().Clear();
    EngineIndexDefs().Clear();
    FieldDefs().Clear();
    advFieldDefs_.Clear();
    foreignKeyDefs_.Clear();
    if (auto* table = dynamic_cast<TQLMTable*>(&source)) {
        advFieldDefs_.Assign(table->advFieldDefs_);
        IndexDefs() = table->IndexDefs();
        foreignKeyDefs_.Assign(table->foreignKeyDefs_);
        DropDefinitionsOverMissingColumns();
        return;
    }
    auto* dataSet = dynamic_cast<TQLMDataSet*>(&source);
    if (dataSet != nullptr && dataSet->Handle() != nullptr) {
        // Another engine dataset (a query): its columns with their engine
        // settings, as its cursor shows them.
        TQLMCursor& cursor = *dataSet->Handle();
        TQLMConstraintDefs none;
        EngineDefsToAdvFieldDefs(*cursor.VisibleFieldDefs, *cursor.FieldDefs,
                                 cursor.ConstraintDefs ? *cursor.ConstraintDefs : none,
                                 advFieldDefs_);
        IndexDefs() = source.IndexDefs();
        DropDefinitionsOverMissingColumns();
        return;
    }
    FieldDefs() = source.FieldDefs();
    MapImportedFieldDefs(FieldDefs());
}

bool TQLMTable::ImportTable(TDataSet& source, std::string& log) {
    const std::string startLog = log;
    CheckInactive();
    // A closed source would leave an empty table in place of the old one.
    if (!source.Active())
        DatabaseError("Cannot perform this operation on a closed dataset", &source);
    TakeSourceDefinitions(source);
    // A table made whose durability the medium did not confirm is there: the
    // import goes on. A transaction's commit to come confirms it with the
    // rows, or says that it cannot; without one the import says so at its end.
    std::exception_ptr unconfirmed;
    try {
        CreateTable();
    } catch (...) {
        unconfirmed = std::current_exception();
        if (!MadeButNotConfirmed(unconfirmed)) {
            log += Format("Error importing table. Cannot create table due to error: %s\r\n",
                          CurrentMessage());
            return false;
        }
    }
    Open();
    bool commitToCome = false;
    try {
        if (Handle() == nullptr)
            throw EQLMException(10259, "Nil pointer occured");
        commitToCome = SessionCommittingEachWrite(Handle()) == nullptr;
        std::string copyLog;
        CopyDataSetRecords(source, *this, false, tbopImport, copyLog);
        if (!copyLog.empty())
            log += Format("Error importing table. Cannot copy data due to error: %s\r\n", copyLog);
        if (temporary_)
            Handle()->KeepTemporaryTable = true;
    } catch (...) {
        Close();
        throw;
    }
    Close();
    if (unconfirmed && !commitToCome && log == startLog)
        std::rethrow_exception(unconfirmed);
    return log == startLog;
}

// ---- restructure and repair

bool TQLMTable::RestructureTable(std::string& log) {
    return RecreateTable(false, log, nullptr, nullptr);
}

bool TQLMTable::RepairTable(std::string& log, bool inPlace, TQLMBaseDatabase* target) {
    if (!inPlace) {
        TQLMForeignKeyDefs foreignKeys;
        return RecreateTable(true, log, &foreignKeys, target);
    }
    bool repaired = false;
    RunDefinitionOperation(11166, true, [&](TQLMLocalCursor& cursor) {
        repaired = cursor.RepairTable(log, target != nullptr ? target->Handle() : nullptr);
    });
    return repaired;
}

std::unique_ptr<TQLMTable> TQLMTable::MakeWorkingTable(TQLMBaseDatabase* target) {
    auto work = std::make_unique<TQLMTable>(nullptr);
    work->SetSessionName(target != nullptr ? target->SessionName() : SessionName());
    work->SetDatabaseName(target != nullptr ? target->DatabaseName() : DatabaseName());
    work->SetInMemory(InMemory());
    work->temporary_ = temporary_;
    work->exclusive_ = true;
    work->memoryTableAllocBy_ = memoryTableAllocBy_;
    if (target != nullptr) {
        work->SetTableName(tableName_);
        return work;
    }
    do
        work->SetTableName(MakeRandomName("TEMP_TABLE_" + tableName_ + "_"));
    while (work->Exists());
    return work;
}

void TQLMTable::GiveStructureTo(TQLMTable& work, bool repairMode, TQLMForeignKeyDefs* foreignKeys,
                                bool toTarget) {
    if (repairMode) {
        Open();
        work.advFieldDefs_.Assign(advFieldDefs_);
        work.IndexDefs() = IndexDefs();
        if (toTarget) {
            if (foreignKeys != nullptr)
                foreignKeys->Assign(foreignKeyDefs_);
            work.foreignKeyDefs_.Clear();
        } else {
            work.foreignKeyDefs_.Assign(foreignKeyDefs_);
        }
        Close();
    } else {
        work.advFieldDefs_.Assign(restructureFieldDefs_);
        work.IndexDefs() = restructureIndexDefs_;
        work.foreignKeyDefs_.Assign(restructureForeignKeyDefs_);
    }
    // Keys of the table that point at itself point at the working table.
    if (!toTarget)
        RenameForeignKeyReferences(tableName_, work.tableName_, work.foreignKeyDefs_);
}

// Foreign keys of other tables that point at this (open) table are made
// again, pointing at the working table, so that they survive this table's
// deletion. They carry the engine's temporary prefix, which renaming the
// working table to this table's name takes off again.
void TQLMTable::MoveReferencingKeys(const std::string& workName) {
    const TQLMConstraintDefs& constraints = EngineConstraintDefs();
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        const auto* action =
            dynamic_cast<const TQLMConstraintDefForeignKeyAction*>(constraints.GetConstraintDef(i));
        if (action == nullptr || action->ConstraintType() != ctForeignKeyAction)
            continue;
        const std::string& referencing = action->Refs[0].Name;
        const std::string& keyName = action->Refs[1].Name;
        // The table's keys on itself went over with its structure.
        if (SameName(referencing, tableName_))
            continue;
        TQLMTable other(nullptr);
        other.SetSessionName(SessionName());
        other.SetDatabaseName(DatabaseName());
        other.SetInMemory(InMemory());
        other.SetTableName(referencing);
        other.InitFieldDefs();
        const TQLMForeignKeyDef* key = other.ForeignKeyDefs().Find(keyName);
        if (key == nullptr)
            throw EQLMException::CreateFmt(11581, "Cannot find foreign key '%s'", {keyName});
        TQLMForeignKeyDef moved;
        moved.Assign(*key);
        moved.Name = "QLMFKTNP_" + key->Name;
        moved.ReferencedTableName = workName;
        other.AddForeignKey(moved);
    }
}

bool TQLMTable::RecreateTable(bool repairMode, std::string& log, TQLMForeignKeyDefs* foreignKeys,
                              TQLMBaseDatabase* target, std::exception_ptr* storageFailure,
                              int64_t* rowCount) {
    CheckInactive();
    const std::string word = repairMode ? "repair" : "restructure";
    const std::string startLog = log;
    TQLMValueScope exclusive(exclusive_, true);
    const bool toTarget = target != nullptr;
    std::unique_ptr<TQLMTable> work = MakeWorkingTable(target);
    const std::string workName = work->TableName();
    if (storageFailure != nullptr)
        *storageFailure = nullptr;
    if (rowCount != nullptr)
        *rowCount = -1;

    auto fail = [&](const char* text, bool withWorkName) {
        const std::string message = CurrentMessage();
        log += withWorkName ? Format(text, word, tableName_, workName, message)
                            : Format(text, word, tableName_, message);
    };
    auto noteStorage = [&](std::exception_ptr failure) {
        if (storageFailure != nullptr && *storageFailure == nullptr)
            *storageFailure = std::move(failure);
    };
    // A step that writes, or reads this table: the caller learns when the
    // storage failed it.
    auto failWrite = [&](const char* text, bool withWorkName) {
        fail(text, withWorkName);
        if (CurrentIsStorageFailure())
            noteStorage(std::current_exception());
    };
    auto discardWork = [&] {
        try {
            Close();
            work->Close();
            work->DeleteTable(true);
        } catch (...) {
            // The failure already logged is what the caller needs to know.
        }
    };

    try {
        GiveStructureTo(*work, repairMode, foreignKeys, toTarget);
    } catch (...) {
        Close();
        failWrite("Error - %s table '%s' failed. Cannot create structure for new table due to "
                  "error: \r\n%s\r\n",
                  false);
        return false;
    }
    try {
        work->CreateTable();
    } catch (...) {
        failWrite("Error - %s table '%s' failed. Cannot create temporary table '%s' due to error: "
                  "\r\n%s\r\n",
                  true);
        return false;
    }
    try {
        work->Open();
    } catch (...) {
        failWrite("Error - %s table '%s' failed. Cannot open temporary table '%s' due to error: "
                  "\r\n%s\r\n",
                  true);
        discardWork();
        return false;
    }
    try {
        Open();
    } catch (...) {
        fail("Error - %s table '%s' failed. Cannot open source table due to error: \r\n%s\r\n",
             false);
        discardWork();
        return false;
    }
    if (log == startLog) {
        try {
            if (rowCount != nullptr)
                *rowCount = RecordCount();
            std::string copyLog;
            std::exception_ptr copyFailure;
            // The target of a repair is the repair's own new file.
            TQLMCopyTransaction batch(toTarget ? target->Handle() : nullptr);
            CopyDataSetRecords(*this, *work, true, repairMode ? tbopRepair : tbopRestructure,
                               copyLog, copyFailure);
            if (!copyLog.empty()) {
                log += Format("Error - %s table '%s' failed. Cannot copy data due to error: "
                              "\r\n%s\r\n",
                              word, tableName_, copyLog);
                noteStorage(copyFailure);
            } else {
                batch.Commit();
            }
        } catch (...) {
            // Mostly the working table's commit; a storage failure of the
            // source here counts as one of the copy too, which keeps a
            // repair from going on without the table.
            failWrite("Error - %s table '%s' failed. Cannot copy records to temporary table due "
                      "to error: \r\n%s\r\n",
                      false);
        }
    }
    if (log != startLog) {
        discardWork();
        return false;
    }
    if (!toTarget) {
        try {
            MoveReferencingKeys(workName);
        } catch (...) {
            failWrite("Error - %s table '%s' failed. Cannot recreate foreign keys referencing "
                      "this table due to error: \r\n%s\r\n",
                      false);
            discardWork();
            return false;
        }
    }
    try {
        work->Close();
    } catch (...) {
        failWrite("Error - %s table '%s' failed. Cannot close temporary table due to error: "
                  "\r\n%s\r\n",
                  false);
        // The table itself is still whole: keep it rather than a copy in doubt.
        discardWork();
        return false;
    }
    Close();
    if (!toTarget) {
        try {
            DeleteTable(true);
        } catch (...) {
            failWrite("Error - %s table '%s' failed. Cannot delete table due to error: "
                      "\r\n%s\r\n",
                      false);
            return false;
        }
        try {
            work->RenameTable(tableName_);
        } catch (...) {
            failWrite("Error - %s table '%s' failed. Cannot rename temporary table '%s' due to "
                      "error: \r\n%s\r\n",
                      true);
            return false;
        }
    }
    return repairMode || log == startLog;
}
