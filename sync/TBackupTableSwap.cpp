#include "sync/TBackupTableSwap.h"

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "sync/ErrorText.h"
#include "sync/ExclusiveTable.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

const std::string kWorkingPrefix = "Importing_";
const std::string kReplacedPrefix = "Replaced_";

bool HasPrefix(const std::string& name, const std::string& prefix) {
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TBackupTableSwap::TBackupTableSwap(TQLMDatabase& database, std::string tableName)
    : database_(database), name_(std::move(tableName)), working_(kWorkingPrefix + name_),
      replaced_(kReplacedPrefix + name_) {}

bool TBackupTableSwap::Exists(const std::string& name) {
    return database_.TableExists(name);
}

void TBackupTableSwap::Drop(const std::string& name) {
    if (Exists(name))
        ExclusiveTable(database_, name)->DeleteTable(true);
}

void TBackupTableSwap::Rename(const std::string& from, const std::string& to) {
    ExclusiveTable(database_, from)->RenameTable(to);
}

void TBackupTableSwap::DropWorking() {
    Drop(working_);
}

void TBackupTableSwap::FinishInterrupted() {
    if (Exists(replaced_) && !Exists(name_))
        Rename(Exists(working_) ? working_ : replaced_, name_);
    Drop(replaced_);
    Drop(working_);
}

void TBackupTableSwap::SwapIn() {
    Drop(replaced_);
    if (Exists(name_)) {
        try {
            Rename(name_, replaced_);
        } catch (const std::exception&) {
            // A table too damaged to be renamed cannot be read either: the
            // whole copy just made replaces it, as it was imported for.
            Drop(name_);
        }
    }
    try {
        Rename(working_, name_);
        swappedIn_ = true;
        Drop(replaced_);
    } catch (const std::exception&) {
        // A call that failed half way through the swap (a read or a write
        // that failed once, a rename whose commit stands unconfirmed) is
        // settled now rather than at the next start, so that the table is
        // there under its name for the rest of the run: the whole working
        // table where it can, which the next start would take for an import
        // cut off where no old table is left.
        try {
            if (Exists(working_) && !Exists(name_))
                Rename(working_, name_);
            // A rename that raised may have been made all the same.
            swappedIn_ = !Exists(working_) && Exists(name_);
            FinishInterrupted();
        } catch (const std::exception&) {
            // The next start settles it.
        }
        throw;
    }
}

bool TBackupTableSwap::IsWorkTable(const std::string& name) {
    return HasPrefix(name, kWorkingPrefix) || HasPrefix(name, kReplacedPrefix);
}

std::map<std::string, std::string> TBackupTableSwap::FinishAllInterrupted(TQLMDatabase& database) {
    std::vector<std::string> names;
    database.GetTableNames(names);
    std::set<std::string> tables;
    for (const std::string& name : names) {
        if (HasPrefix(name, kWorkingPrefix))
            tables.insert(name.substr(kWorkingPrefix.size()));
        else if (HasPrefix(name, kReplacedPrefix))
            tables.insert(name.substr(kReplacedPrefix.size()));
    }
    std::map<std::string, std::string> unsettled;
    for (const std::string& table : tables) {
        TBackupTableSwap swap(database, table);
        try {
            swap.FinishInterrupted();
        } catch (const std::exception& e) {
            for (const std::string& work : {swap.working_, swap.replaced_})
                if (swap.Exists(work))
                    unsettled.emplace(work, ErrorText(e));
        }
    }
    return unsettled;
}
