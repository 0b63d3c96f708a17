#pragma once

#include <array>
#include <string>
#include <vector>

// The card's job folders, the part of the card that new job data from the USB
// stick replaces: "Cust", "Job", "JobRaw", "Nav", "Poly" and "Xref" under
// "d:\Kestrix\". The navigation program reads them together, so the card
// holds either all six of its own or all six from the stick, never a mix.
//
// The replacement first copies each of the stick's folders beside the card
// folder (name + ".new") and checks that all six arrived whole. Only then it
// notes that the swap goes ahead (the folder "JobFolders.swap") and swaps
// each folder: the card folder moves aside (name + ".old") and the copy takes
// its name; the old folders are deleted last, then the note. A swap that
// fails is undone for every folder already swapped. A run cut off in between
// is settled by FinishInterrupted: with the note (or a folder aside) it goes
// forward to all six copies, without it back to all six card folders.
class TDatabaseImage {
public:
    static constexpr std::array<const char*, 6> kFolders = {"Cust", "Job",  "JobRaw",
                                                            "Nav",  "Poly", "Xref"};

    explicit TDatabaseImage(std::string cardRoot = "d:\\Kestrix\\");

    // Replaces the six card folders by the folders of the same names in
    // `source`, all or none, and when all six were replaced deletes
    // `source`. A source that lacks one of the six folders, that holds a name
    // that would leave its folder, or a folder that cannot be copied whole
    // leaves the card folders and the source as they are. True when all six
    // were replaced; otherwise `reason` says why and what the card holds.
    bool Replace(std::string source, std::string& reason) const;
    bool Replace(const std::string& source) const;

    // After a replacement that was cut off: the card gets back all six of its
    // folders, or all six copies once the swap had begun; copies and old
    // folders left over are deleted.
    void FinishInterrupted() const;

    // The folders of the six that `source` lacks.
    static std::vector<std::string> MissingFolders(const std::string& source);
    // The entries of the six folders of `source` whose names would leave
    // their folder (relative to `source`).
    static std::vector<std::string> NamesLeaving(const std::string& source);

private:
    // Copies the source's folder beside the card's; "" when it arrived whole,
    // else why not.
    std::string CopyBeside(const std::string& source, const std::string& name) const;
    // The copy takes the card folder's place, the card folder goes aside.
    bool MoveForward(const std::string& name) const;
    // The card folder set aside takes its place back, the copy goes beside.
    bool PutBack(const std::string& name) const;
    // Every folder forward (`forward`) or back; true when all six got there.
    bool MoveAll(bool forward) const;
    // Deletes the copies (`incoming`) or the old folders left beside.
    void RemoveBeside(bool incoming) const;
    bool SwapBegun() const;

    std::string cardRoot_;
};
