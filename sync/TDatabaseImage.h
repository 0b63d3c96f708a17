#pragma once

#include <array>
#include <string>
#include <vector>

// The card's job folders, the part of the card that new job data from the USB
// stick replaces: "Cust", "Job", "JobRaw", "Nav", "Poly" and "Xref" under
// "d:\Kestrix\".
class TDatabaseImage {
public:
    static constexpr std::array<const char*, 6> kFolders = {"Cust", "Job",  "JobRaw",
                                                            "Nav",  "Poly", "Xref"};

    explicit TDatabaseImage(std::string cardRoot = "d:\\Kestrix\\");

    // Replaces each card folder, in the order above, by the folder of the same
    // name in `source` and, when all six arrived whole, deletes `source`. Stops
    // at the first card folder that cannot be removed or whose copy did not
    // arrive whole; what was not yet replaced and the source stay as they are.
    // A source that lacks one of the six folders is refused before anything is
    // touched, so that no card folder is lost. True when all six were replaced.
    bool Replace(std::string source) const;

    // The folders of the six that `source` lacks.
    static std::vector<std::string> MissingFolders(const std::string& source);

private:
    bool ReplaceFolder(const std::string& source, const std::string& name) const;

    std::string cardRoot_;
};
