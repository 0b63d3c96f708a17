#pragma once

#include "dbengine/access/TQLMDataSetList.h"
#include "dbengine/access/TQLMSessionList.h"

#include <memory>
#include <string>

class TQLMSession;

// The engine's process-wide state above storage, made when the program starts
// (and at the latest on first use, so no state without it can be seen):
// the dataset list, the built-in databases "MEMORY" and "TEMP" in
// OpenDatabaseList, and the session list with the session "Default". At
// process end the sessions go first, then every database object still in
// OpenDatabaseList.
class TQLMEngine {
public:
    static TQLMEngine& Instance();
    // Why the engine would stop the program at its first use over a setting
    // of the environment (a SKYROW_SHORTCUTS value it refuses): the line it
    // would stop with, "" when none. A program that must not stop halfway
    // asks before it starts its work.
    static std::string RefusedEnvironment();

    TQLMEngine(const TQLMEngine&) = delete;
    TQLMEngine& operator=(const TQLMEngine&) = delete;
    ~TQLMEngine();

    TQLMDataSetList& DataSets() noexcept { return dataSets_; }
    TQLMSessionList& SessionList() noexcept { return *sessions_; }
    TQLMSession& DefaultSession() noexcept { return *defaultSession_; }

private:
    TQLMEngine();

    TQLMDataSetList dataSets_;
    std::unique_ptr<TQLMSessionList> sessions_;
    TQLMSession* defaultSession_ = nullptr; // owned by the session list
};

// Every dataset component of the process.
TQLMDataSetList& DataSetList();
// Every session of the process.
TQLMSessionList& Sessions();
// The session "Default".
TQLMSession& DefaultSession();
