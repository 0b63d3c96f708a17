#pragma once

#include <array>
#include <string>
#include <vector>

// The card's job folders, the part of the card that new job data from the USB
// stick replaces: "Cust", "Job", "JobRaw", "Nav", "Poly" and "Xref" under
// "d:\Kestrix\".
//
// Each folder is replaced by a swap: the stick's folder is copied beside the
// card folder (name + ".new"); only once it arrived whole the card folder
// moves aside (name + ".old"), the copy takes its name and the old folder is
// deleted. A run cut off in between leaves the card folder whole, or one of
// the two beside it whole, which FinishInterrupted puts back in its place.
class TDatabaseImage {
public:
    static constexpr std::array<const char*, 6> kFolders = {"Cust", "Job",  "JobRaw",
                                                            "Nav",  "Poly", "Xref"};

    explicit TDatabaseImage(std::string cardRoot = "d:\\Kestrix\\");

    // Replaces each card folder, in the order above, by the folder of the same
    // name in `source` and, when all six arrived whole, deletes `source`. Stops
    // at the first card folder that cannot be moved aside or removed, or whose
    // copy did not arrive whole; what was not yet replaced and the source stay
    // as they are. A source that lacks one of the six folders, or that holds a
    // name that would leave its folder, is refused before anything is touched.
    // True when all six were replaced.
    bool Replace(std::string source) const;

    // After a replacement that was cut off: each card folder that is missing
    // gets back the whole copy or the old folder left beside it; copies and
    // old folders left over are deleted.
    void FinishInterrupted() const;

    // The folders of the six that `source` lacks.
    static std::vector<std::string> MissingFolders(const std::string& source);
    // The entries of the six folders of `source` whose names would leave
    // their folder (relative to `source`).
    static std::vector<std::string> NamesLeaving(const std::string& source);

private:
    bool ReplaceFolder(const std::string& source, const std::string& name) const;
    void FinishInterrupted(const std::string& name) const;

    std::string cardRoot_;
};
