#pragma once

#include "dbengine/base/TQLMBaseSession.h"

// A session as its database sees it: the base session plus how it wants the
// database file opened. The database reads and writes these while it
// connects the session: ReadOnly goes in as wished and comes back set when
// the file can only be read. The local session derives from this class.
class TQLMDatabaseSession : public TQLMBaseSession {
public:
    bool ReadOnly = false;
    bool Exclusive = false;
};
