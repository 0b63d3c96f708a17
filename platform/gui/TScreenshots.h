#pragma once

#include "platform/app/TTimer.h"

#include <cstdint>
#include <string>
#include <vector>

class TForm;

// Saves every visible form of the screen as a PNG into a folder, every
// `intervalMs` from the main loop, so that a run on a desk or in a demo leaves
// pictures of what the pilot saw. Files are "<prefix><form>-<nnn>.png", named by
// PictureName; a form that cannot be saved is skipped, the run goes on. A prefix (the program's
// name) keeps the pictures of two programs apart in one folder.
class TScreenshots {
public:
    TScreenshots(std::string folder, uint32_t intervalMs, std::string prefix = {});
    TScreenshots(const TScreenshots&) = delete;
    TScreenshots& operator=(const TScreenshots&) = delete;

    // Saves one round now; the paths written.
    std::vector<std::string> TakeRound();
    const std::vector<std::string>& Written() const noexcept { return written_; }

    // A form's name in its pictures: the name of its class without the leading
    // "T" ("FormFlight_Bag"), which stays the same when the program renames the
    // form at run time; the form's own name when the class has none.
    static std::string PictureName(const TForm& form);

private:
    std::string folder_;
    std::string prefix_;
    int round_ = 0;
    std::vector<std::string> written_;
    TTimer timer_{nullptr};
};
