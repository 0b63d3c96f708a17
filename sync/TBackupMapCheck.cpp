/*
 * Tells whether a backup database file still takes and gives back pages by making a one-column
 * table under a swap's working name and dropping it again. Errors of both steps are sorted by the
 * lambda: the first storage failure of each step is kept apart, and the first other error becomes
 * the damage returned. Only a storage failure while dropping raises.
 */
#include "sync/TBackupMapCheck.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/storage/QLMStorageFailure.h"
#include "sync/ErrorText.h"
#include "sync/ExclusiveTable.h"
#include "sync/TBackupTableSwap.h"
#include "sync/TDataModuleCardSync.h"

#include <exception>
#include <memory>

TBackupMapCheck::TBackupMapCheck(TQLMDatabase& database) : database_(database) {}

std::string TBackupMapCheck::Damage() {
    const std::string probe = TBackupTableSwap(database_, "FreeSpaceMaps").WorkingName();
    std::string damage;
    // The storage failure met, and where it was not one, the damage.
    const auto failed = [&damage](const std::exception& e, std::string& storage) {
        if (IsStorageFailure(e))
            storage = storage.empty() ? ErrorText(e) : storage;
        else if (damage.empty())
            damage = e.what();
    };
    std::string storage;
    try {
        // A probe table already there is not made again; it is still dropped below, so only giving
        // pages back is then tried.
        if (!database_.TableExists(probe)) {
            std::unique_ptr<TQLMTable> table = ExclusiveTable(database_, probe);
            table->FieldDefs().Add("Page", ftInteger);
            table->CreateTable();
        }
    } catch (const std::exception& e) {
        failed(e, storage);
    }
    // Dropped whatever became of its making: a commit whose durability was
    // not confirmed still made it.
    std::string dropFailure;
    try {
        if (database_.TableExists(probe))
            ExclusiveTable(database_, probe)->DeleteTable(true);
    } catch (const std::exception& e) {
        failed(e, dropFailure);
    }
    // A drop that failed without a storage failure has set the damage instead and is returned, not
    // raised; the message prefers the making's storage failure over the drop's.
    if (!dropFailure.empty())
        throw ECardSyncError("the free-space maps of " + database_.DatabaseFileName() +
                             " could not be checked: " + (storage.empty() ? dropFailure : storage));
    return damage;
}
