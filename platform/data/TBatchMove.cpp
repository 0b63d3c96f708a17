/*
 * Copies every row of Source into Destination by appending and posting one row at a time, matching
 * fields by position. Both datasets are opened if needed. After a successful run, each one that
 * started closed is closed again. MovedCount reports how many rows were posted.
 */
#include "platform/data/TBatchMove.h"

#include "platform/data/EDatabaseError.h"
#include "platform/data/TDataSet.h"

#include <algorithm>

void TBatchMove::Execute() {
    movedCount_ = 0;
    if (Source == nullptr || Destination == nullptr) {
        DatabaseError("Source and destination must be set", this);
    }
    if (Mode != batAppend) {
        DatabaseError("Only the append batch mode is supported", this);
    }
    bool sourceWasOpen = Source->Active();
    bool destinationWasOpen = Destination->Active();
    Source->Open();
    Destination->Open();
    // Only the first min(FieldCount) fields are copied, so extra destination fields keep whatever
    // Append gave them.
    int fields = std::min(Source->FieldCount(), Destination->FieldCount());
    try {
        Source->DisableControls();
        // The returned handle is held until the try block ends, which covers the whole copy loop.
        const std::shared_ptr<void> reading = Source->HoldRowsFor(*Destination);
        Source->First();
        while (!Source->Eof()) {
            Destination->Append();
            for (int i = 0; i < fields; ++i) {
                TField& from = Source->Fields(i);
                // Null source values are skipped, which leaves the destination field's initial
                // value in place.
                if (!from.IsNull()) {
                    Destination->Fields(i).SetValue(from.Value());
                }
            }
            Destination->Post();
            ++movedCount_;
            Source->Next();
        }
        Source->EnableControls();
    } catch (...) {
        Source->EnableControls();
        if (Destination->State() == dsInsert) {
            Destination->Cancel();
        }
        throw;
    }
    if (!sourceWasOpen) {
        Source->Close();
    }
    if (!destinationWasOpen) {
        Destination->Close();
    }
}
