#pragma once

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMTable.h"
#include "platform/paradox/TTable.h"
#include "sync/TDataModuleCardSync.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

// The state of one table copy of TDataModuleCardSync (its own header so that
// the module's units share it; nothing outside the module uses it).
struct TDataModuleCardSync::TCopy {
    std::string folder;
    std::string paradoxName;
    std::string backupName;
    TCopyOptions options = 0;
    std::unique_ptr<TTable> card;
    std::unique_ptr<TQLMTable> backup;

    // The card file's CRC-32 and length found by the last change test, to be
    // recorded in CRCofFiles once the copy has succeeded.
    bool crcPending = false;
    bool crcRowFound = false;
    std::string crc;
    int64_t length = 0;

    std::string SourceFile() const { return folder + "\\" + paradoxName + ".db"; }
};

template <typename TWork>
auto TDataModuleCardSync::WithBackupOpen(TWork work) {
    const bool opens = !QLMDatabaseBackup->Connected();
    if (opens)
        OpenBackup();
    struct TCloseAfter {
        TDataModuleCardSync& module;
        bool opened;
        ~TCloseAfter() {
            if (!opened)
                return;
            try {
                module.QLMDatabaseBackup->Close();
            } catch (...) {
                // The work's own outcome is the one to tell.
            }
        }
    } closeAfter{*this, opens};
    return work();
}
