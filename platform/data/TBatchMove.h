#pragma once

#include "platform/rtl/TComponent.h"

class TDataSet;

enum TBatchMode { batAppend, batUpdate, batAppendUpdate, batDelete, batCopy };

// Copies rows from one dataset into another, in append mode only (Execute
// refuses the other modes with EDatabaseError): every source row (from the
// first, in the source's current order and range) is appended to the
// destination, field by field by position; blob values included. The
// destination is opened when closed and left as found.
class TBatchMove : public TComponent {
public:
    explicit TBatchMove(TComponent* owner) : TComponent(owner) {}

    TDataSet* Source = nullptr;
    TDataSet* Destination = nullptr;
    TBatchMode Mode = batAppend;

    void Execute();
    int MovedCount() const noexcept { return movedCount_; }

private:
    int movedCount_ = 0;
};
