#pragma once

#include "dbengine/base/TQLMColumnTest.h"
#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/base/TQLMUnreadableValue.h"

#include <cstdint>
#include <exception>
#include <vector>

class TQLMPageManager;
class TQLMRowBlobs;

// What a move to a record asks for and what it answers. The table fills in
// the session; the record manager, a record bitmap or an index serves the
// move and writes the result (and, when found, the reached record's ID and
// values).
enum TQLMNavigationMode : uint8_t { nmCurrent = 0, nmNext = 1, nmPrior = 2 };

enum TQLMNavigationResult : uint8_t {
    nrFound = 0,
    nrBOF = 1,          // nothing before
    nrEOF = 2,          // nothing after
    nrNotApplicable = 3 // or the record is not there
};

struct TQLMNavigationRequest {
    int32_t SessionID = 0;
    uint8_t Mode = nmCurrent;
    int32_t IndexID = -1;         // the index whose key order the move follows; -1 storage order
    TQLMRecordID RecordID;        // in: the record to move from; out: the record reached
    void* RecordBuffer = nullptr; // where the reached record's values go
    uint8_t FromStart = 0;        // from before the first record (RecordID is ignored)
    uint8_t FromEnd = 0;          // from after the last record
    bool PositionOnly = false;    // the reached record's ID only: its values are not read
    // Per table column, set for a text column stored out of row that the
    // reader does not read: it is left unloaded and reads as null.
    const std::vector<uint8_t>* UnreadColumns = nullptr;
    // When set, a record manager reading in repair mode lists here the
    // values of the row it loads that could not be read (they read as
    // null); the list is made anew by each load. Not owned.
    std::vector<TQLMUnreadableValue>* UnreadableValues = nullptr;
    // When set, a record manager that can reads with the row the BLOB
    // values of the columns asked for there (TQLMRowBlobs). Not owned.
    TQLMRowBlobs* RowBlobs = nullptr;
    // The reader deletes the record right after, asking only whether the
    // row read last is that record: no stamp is taken to tell later
    // whether its page changed since.
    bool ForDelete = false;
    uint8_t Result = nrNotApplicable;
    // Set with nrNotApplicable by a record manager whose move failed (a page
    // it could not have): the error, for a reader that must not take the
    // failed move for the end of the rows.
    std::exception_ptr Failure;
    // Set by an index step for the read of the record it reached: the stamp
    // of `StampOf` that the step found to hold while it held that page
    // manager's critical section, as it still does. Null otherwise.
    const TQLMPageManager* StampOf = nullptr;
    uint64_t StampChanges = 0;
    int32_t StampCounter = 0;
    // For a run (NavigateRun) in storage order whose visit wants exactly the
    // rows that pass every one of these tests: a record manager that can
    // test its stored rows visits only those, reads none of them into the
    // buffer, and sets RowsTested; any other serves the run as usual.
    const std::vector<TQLMColumnTest>* RowTests = nullptr;
    bool RowsTested = false;
};
