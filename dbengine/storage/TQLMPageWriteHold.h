#pragma once

#include "dbengine/storage/TQLMPageManager.h"

// Holds a page manager for a piece of work that changes pages
// (BeginWrite ... EndWrite), from before the work reads what it changes
// until its changes are committed or dropped. Nothing without a manager.
class TQLMPageWriteHold {
public:
    explicit TQLMPageWriteHold(TQLMPageManager* manager) : manager_(manager) {
        if (manager_)
            manager_->BeginWrite();
    }
    TQLMPageWriteHold(const TQLMPageWriteHold&) = delete;
    TQLMPageWriteHold& operator=(const TQLMPageWriteHold&) = delete;
    ~TQLMPageWriteHold() { Release(); }

    // Lets go before the hold goes (once).
    void Release() noexcept {
        if (manager_)
            manager_->EndWrite();
        manager_ = nullptr;
    }

private:
    TQLMPageManager* manager_;
};
