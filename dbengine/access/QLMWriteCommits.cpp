/*
 * Returns a cursor's session only when its writes each commit alone.
 */
#include "dbengine/access/QLMWriteCommits.h"

#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMCursor.h"

TQLMBaseSession* SessionCommittingEachWrite(const TQLMCursor* cursor) {
    TQLMBaseSession* session = cursor != nullptr ? cursor->Session : nullptr;
    // The session is checked first, so a null cursor is never read.
    if (session == nullptr || cursor->InMemory || cursor->Temporary || session->InTransaction() ||
        !session->DatabaseFileExists())
        return nullptr;
    return session;
}
