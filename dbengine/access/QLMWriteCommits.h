#pragma once

class TQLMBaseSession;
class TQLMCursor;

// The session whose writes through `cursor` each commit alone: that of a
// table of a disk database while the session runs no transaction. Null
// otherwise: memory and temporary tables keep no commits, and inside a
// transaction every write waits for the transaction's commit.
TQLMBaseSession* SessionCommittingEachWrite(const TQLMCursor* cursor);
