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
// folder (name + ".new") and checks that all six arrived whole. Then the
// stick hands its image over: the image is renamed in one step (TakenName),
// so that no later run takes it, or a part of it, again. Only then the card
// notes that the swap goes ahead (the folder "JobFolders.swap") and swaps
// each folder: the card folder moves aside (name + ".old") and the copy takes
// its name; the old folders are deleted, then the image on the stick, then
// the note: an image handed over is deleted only once the card holds it. A
// swap that fails is undone for every folder already swapped, and the image
// gets its name back. A run cut off in between is settled by
// FinishInterrupted: with the note (or a folder aside), or with the image
// handed over and all six copies beside, it goes forward to all six copies,
// otherwise back to all six card folders, and an image handed over gets its
// name back.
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
    // folders, or all six copies once the swap had begun or the stick's
    // image `stickImage` (its new job data folder; "" when no stick is in)
    // was handed over; copies and old folders left over are deleted, and so
    // is what the cut left of an image the card holds. An image handed over
    // that the card does not hold (it was not taken over before the cut,
    // and the copies are gone) gets its name back. What became of an image
    // handed over, as a note for the run's log ("" when nothing).
    std::string FinishInterrupted(const std::string& stickImage = "") const;

    // The name of the stick's image `image` once it was handed over to the card.
    static std::string TakenName(const std::string& image);
    // Deletes the stick's image `image` handed over; true when none is left.
    static bool RemoveTaken(const std::string& image);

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
    // The stick's image was handed over (set aside, not put back) and all
    // six copies wait beside the card folders: the cut came before the note.
    bool HandedOver(const std::string& image) const;
    // The card, its folders all back, drops the note and the copies, and the
    // stick's image gets its name back; false when it cannot (the copies
    // stay for the next start, which goes forward).
    bool Undo(const std::string& image) const;
    // Renames the stick's image to its taken name; "" when it was, else why not.
    static std::string SetImageAside(const std::string& image);
    // The card holds all six copies: the stick's image handed over is
    // deleted, and then the note; both stay while no stick is in.
    void EndSwap(const std::string& image) const;
    // The image handed over, which the card does not hold, back under its
    // name; what became of it.
    static std::string GiveNameBack(const std::string& image);
    // Every card folder exchanged for its copy; or all put back and the
    // swap undone (why in `reason`): false then.
    bool SwapAll(const std::string& image, std::string& reason) const;

    std::string cardRoot_;
};
