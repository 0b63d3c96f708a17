#pragma once

#include "platform/app/TTimer.h"

#include <cstdint>
#include <string>
#include <vector>

// Saves every visible form of the screen as a PNG into a folder, every
// `intervalMs` from the main loop, so that a run on a desk or in a demo leaves
// pictures of what the pilot saw. Files are "<form name>-<nnn>.png"; a form
// that cannot be saved is skipped, the run goes on.
class TScreenshots {
public:
    TScreenshots(std::string folder, uint32_t intervalMs);
    TScreenshots(const TScreenshots&) = delete;
    TScreenshots& operator=(const TScreenshots&) = delete;

    // Saves one round now; the paths written.
    std::vector<std::string> TakeRound();
    const std::vector<std::string>& Written() const noexcept { return written_; }

private:
    std::string folder_;
    int round_ = 0;
    std::vector<std::string> written_;
    TTimer timer_{nullptr};
};
