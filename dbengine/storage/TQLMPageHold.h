#pragma once

#include "dbengine/storage/TQLMPageManager.h"

#include <utility>

// Holds one page in use and gives it back to its page cache when it goes.
// Release() gives it back at once so that a failure to do so is seen; the
// destructor does it quietly (it may run while another error travels).
class TQLMPageHold {
public:
    TQLMPageHold(TQLMPageManager& manager, TQLMPage* page) : manager_(manager), page_(page) {}
    // Takes the other's page over: the other gives back nothing.
    TQLMPageHold(TQLMPageHold&& other) noexcept
        : manager_(other.manager_), page_(std::exchange(other.page_, nullptr)) {}
    TQLMPageHold(const TQLMPageHold&) = delete;
    TQLMPageHold& operator=(const TQLMPageHold&) = delete;
    ~TQLMPageHold() {
        if (!page_)
            return;
        try {
            manager_.ReleasePage(page_);
        } catch (...) {
        }
    }

    TQLMPage* operator->() const noexcept { return page_; }
    TQLMPage* Get() const noexcept { return page_; }
    void Release() { manager_.ReleasePage(std::exchange(page_, nullptr)); }
    // Gives the page back as one this hold only read.
    void ReleaseRead() { manager_.ReleaseReadPage(std::exchange(page_, nullptr)); }

private:
    TQLMPageManager& manager_;
    TQLMPage* page_;
};
