#include "sync/TDatabaseImage.h"

#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "sync/SyncFileUtils.h"

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <memory>

namespace {

const char* const kIncoming = ".new";
const char* const kOutgoing = ".old";
// Made once every copy arrived whole, before the first card folder moves.
const char* const kSwapNote = "JobFolders.swap";
// Added to the name of the stick's image once the card takes it over.
const char* const kTaken = ".taken";
const char* const kCardKeepsItsOwn = "; the card keeps all six of its folders";
const char* const kNextStartTakesOver =
    "; the new job data cannot get its name back on the stick: the next start takes it over";

// 0 when the entries of `folder` can be listed, else the errno value: a
// listing that fails looks like an empty folder to the folder walks.
int FolderReadError(const std::string& folder) {
    struct TCloseDir {
        void operator()(DIR* dir) const { closedir(dir); }
    };
    errno = 0;
    const std::unique_ptr<DIR, TCloseDir> dir(opendir(NativePath(folder).c_str()));
    return dir ? 0 : (errno != 0 ? errno : EIO);
}

// Why not every file that a folder-tree copy takes along (plain, not hidden)
// is in `target` at the same relative place with the same size; "" when it
// is. The copy swallows its own errors, so this is how a cut-short copy shows.
std::string WhyNotWhole(const std::string& source, const std::string& target) {
    if (const int error = FolderReadError(source); error != 0) {
        return "the folder " + source + " cannot be read (" + SysErrorMessage(error) + ")";
    }
    for (const TSearchRec& rec : TFileSearch::List(source + "\\*.*", faDirectory)) {
        if (rec.Name == "." || rec.Name == "..") {
            continue;
        }
        const std::string from = source + "\\" + rec.Name;
        const std::string to = target + "\\" + rec.Name;
        if ((rec.Attr & faDirectory) != 0) {
            if (std::string why = WhyNotWhole(from, to); !why.empty()) {
                return why;
            }
        } else if (FileSizeOf(to) != rec.Size) {
            return "the file " + from + " was not copied whole";
        }
    }
    return "";
}

// Deletes a folder of the swap's own (a copy or an old folder set aside)
// with everything in it, hidden files too: one left over would stand in the
// way of the next swap. True when it is gone.
bool RemoveTree(const std::string& folder) {
    if (!DirectoryExists(folder)) {
        return true;
    }
    std::error_code ignored;
    std::filesystem::remove_all(NativePath(folder), ignored);
    return !DirectoryExists(folder);
}

std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

TDatabaseImage::TDatabaseImage(std::string cardRoot)
    : cardRoot_(IncludeTrailingBackslash(cardRoot)) {}

std::vector<std::string> TDatabaseImage::MissingFolders(const std::string& source) {
    std::vector<std::string> missing;
    for (const char* name : kFolders) {
        if (!DirectoryExists(IncludeTrailingBackslash(source) + name)) {
            missing.emplace_back(name);
        }
    }
    return missing;
}

std::vector<std::string> TDatabaseImage::NamesLeaving(const std::string& source) {
    std::vector<std::string> names;
    for (const char* name : kFolders) {
        for (const std::string& entry :
             NamesLeavingFolder(IncludeTrailingBackslash(source) + name)) {
            names.push_back(std::string(name) + "\\" + entry);
        }
    }
    return names;
}

std::string TDatabaseImage::CopyBeside(const std::string& source, const std::string& name) const {
    const std::string incoming = cardRoot_ + name + kIncoming;
    if (!RemoveTree(incoming) || !RemoveTree(cardRoot_ + name + kOutgoing)) {
        return "an earlier copy beside the card folder " + cardRoot_ + name + " cannot be removed";
    }
    // The card keeps the folder even when the stick's copy of it is empty (a
    // folder-tree copy makes folders only for the files it copies).
    if (!ForceDirectories(incoming)) {
        return "the folder " + incoming + " cannot be made (" + SysErrorMessage(GetLastError()) +
               ")";
    }
    CopyFolderTree(source + name, incoming);
    return WhyNotWhole(source + name, incoming);
}

bool TDatabaseImage::MoveForward(const std::string& name) const {
    const std::string target = cardRoot_ + name;
    const std::string incoming = target + kIncoming;
    const std::string outgoing = target + kOutgoing;
    if (!DirectoryExists(incoming)) {
        // Moved already (or nothing to move), unless the card folder is
        // missing and only its old one waits aside.
        return DirectoryExists(target) || !DirectoryExists(outgoing);
    }
    if (DirectoryExists(target) && (DirectoryExists(outgoing) || !RenameFile(target, outgoing))) {
        return false;
    }
    return RenameFile(incoming, target);
}

bool TDatabaseImage::PutBack(const std::string& name) const {
    const std::string target = cardRoot_ + name;
    const std::string incoming = target + kIncoming;
    const std::string outgoing = target + kOutgoing;
    if (!DirectoryExists(outgoing)) {
        return true; // never moved aside
    }
    if (DirectoryExists(target) && (DirectoryExists(incoming) || !RenameFile(target, incoming))) {
        return false;
    }
    return RenameFile(outgoing, target);
}

bool TDatabaseImage::MoveAll(bool forward) const {
    bool all = true;
    for (const char* name : kFolders) {
        all = (forward ? MoveForward(name) : PutBack(name)) && all;
    }
    return all;
}

void TDatabaseImage::RemoveBeside(bool incoming) const {
    for (const char* name : kFolders) {
        RemoveTree(cardRoot_ + name + (incoming ? kIncoming : kOutgoing));
    }
}

bool TDatabaseImage::SwapBegun() const {
    if (DirectoryExists(cardRoot_ + kSwapNote)) {
        return true;
    }
    for (const char* name : kFolders) {
        if (DirectoryExists(cardRoot_ + name + kOutgoing)) {
            return true;
        }
    }
    return false;
}

bool TDatabaseImage::HandedOver(const std::string& image) const {
    if (image.empty() || DirectoryExists(image) || !DirectoryExists(TakenName(image))) {
        return false;
    }
    for (const char* name : kFolders) {
        if (!DirectoryExists(cardRoot_ + name + kIncoming)) {
            return false;
        }
    }
    return true;
}

bool TDatabaseImage::Undo(const std::string& image) const {
    // The note goes first: a cut after it finds the image still set aside
    // with all six copies beside, and goes forward; never a mix.
    RemoveDir(cardRoot_ + kSwapNote);
    if (!image.empty() && DirectoryExists(TakenName(image)) && !DirectoryExists(image) &&
        !RenameFile(TakenName(image), image)) {
        return false;
    }
    RemoveBeside(true);
    return true;
}

std::string TDatabaseImage::FinishInterrupted(const std::string& stickImage) const {
    const std::string image = stickImage.empty() ? "" : ExcludeTrailingBackslash(stickImage);
    std::string note;
    // Cut after the stick handed its image over but before the note: the
    // swap goes ahead as if noted.
    if (!SwapBegun() && HandedOver(image)) {
        if (!CreateDir(cardRoot_ + kSwapNote)) {
            return "the new job data " + TakenName(image) +
                   " handed over before a run was cut off cannot be taken over yet (the folder " +
                   cardRoot_ + kSwapNote + " cannot be made): the next start tries again";
        }
        note = "the new job data " + TakenName(image) +
               " handed over before a run was cut off is taken over by the card";
    }
    if (SwapBegun()) {
        // Every copy was whole before the first card folder moved: forward,
        // or back when a folder cannot go forward.
        if (MoveAll(true)) {
            RemoveBeside(false);
            EndSwap(image);
        } else if (!MoveAll(false) || !Undo(image)) {
            return note; // the next start tries again
        }
    }
    RemoveBeside(true);
    // Old folders beside a card folder in its place are left over from the
    // end of a swap that went forward.
    for (const char* name : kFolders) {
        if (DirectoryExists(cardRoot_ + name)) {
            RemoveTree(cardRoot_ + name + kOutgoing);
        } else {
            PutBack(name);
        }
    }
    if (!image.empty() && !SwapBegun() && DirectoryExists(TakenName(image))) {
        note = GiveNameBack(image);
    }
    return note;
}

void TDatabaseImage::EndSwap(const std::string& image) const {
    // Without the stick the note stays until it is back: its image is
    // deleted first, so that an image found taken over without the note is
    // always one the card does not hold.
    if (!image.empty() && RemoveTaken(image)) {
        RemoveDir(cardRoot_ + kSwapNote);
    }
}

std::string TDatabaseImage::GiveNameBack(const std::string& image) {
    const std::string taken = TakenName(image);
    const std::string handed = "the new job data " + taken +
                               " handed over before a run was cut off, which the card did not "
                               "take over, ";
    if (DirectoryExists(image)) {
        return handed + "stays on the stick beside the newer " + image +
               ", which the card takes instead";
    }
    if (!RenameFile(taken, image)) {
        return handed + "cannot get its name back (" + SysErrorMessage(GetLastError()) +
               "): the next start tries again";
    }
    return handed + "got its name back: it is new job data for the card again";
}

std::string TDatabaseImage::TakenName(const std::string& image) {
    return ExcludeTrailingBackslash(image) + kTaken;
}

bool TDatabaseImage::RemoveTaken(const std::string& image) {
    return RemoveTree(TakenName(image));
}

std::string TDatabaseImage::SetImageAside(const std::string& image) {
    const std::string taken = TakenName(image);
    if (!RemoveTree(taken)) {
        return "an image taken over earlier, " + taken + ", cannot be removed from the stick";
    }
    if (!RenameFile(image, taken)) {
        return "the new job data " + image + " cannot be set aside as taken over (" +
               SysErrorMessage(GetLastError()) + ")";
    }
    return "";
}

bool TDatabaseImage::SwapAll(const std::string& image, std::string& reason) const {
    for (const char* name : kFolders) {
        if (MoveForward(name)) {
            continue;
        }
        const int error = GetLastError();
        const std::string why = "the card folder " + cardRoot_ + name +
                                " cannot be exchanged for its copy" +
                                (error != 0 ? " (" + SysErrorMessage(error) + ")" : "");
        if (MoveAll(false)) {
            reason = why + "; the folders already exchanged were put back" +
                     (Undo(image) ? kCardKeepsItsOwn : kNextStartTakesOver);
            return false;
        }
        if (!MoveAll(true)) {
            reason = why + ", and neither all six copies nor all six card folders can take "
                           "their places: the next start tries again";
            return false;
        }
        return true; // the folders that could not go back all went forward
    }
    return true;
}

bool TDatabaseImage::Replace(const std::string& source) const {
    std::string reason;
    return Replace(source, reason);
}

bool TDatabaseImage::Replace(std::string source, std::string& reason) const {
    source = IncludeTrailingBackslash(source);
    const std::string image = ExcludeTrailingBackslash(source);
    FinishInterrupted(image);
    if (const auto missing = MissingFolders(source); !missing.empty()) {
        reason = "the stick lacks the folders " + Listed(missing) + kCardKeepsItsOwn;
        return false;
    }
    if (const auto leaving = NamesLeaving(source); !leaving.empty()) {
        reason = "names on the stick leave their folder: " + Listed(leaving) + kCardKeepsItsOwn;
        return false;
    }
    for (const char* name : kFolders) {
        if (std::string why = CopyBeside(source, name); !why.empty()) {
            RemoveBeside(true);
            reason = why + kCardKeepsItsOwn;
            return false;
        }
    }
    // A card folder the card lacks is made empty, so that every folder has
    // one to go aside and to come back: undone, the card holds all its own.
    for (const char* name : kFolders) {
        ForceDirectories(cardRoot_ + name);
    }
    // The stick hands its image over in one step; from here on a cut makes
    // the next start go forward to the copies.
    if (std::string why = SetImageAside(image); !why.empty()) {
        RemoveBeside(true);
        reason = why + kCardKeepsItsOwn;
        return false;
    }
    if (!CreateDir(cardRoot_ + kSwapNote)) {
        const int error = GetLastError();
        reason = "the swap cannot begin: the folder " + cardRoot_ + kSwapNote +
                 " cannot be made (" + SysErrorMessage(error) + ")" +
                 (Undo(image) ? kCardKeepsItsOwn : kNextStartTakesOver);
        return false;
    }
    if (!SwapAll(image, reason)) {
        return false;
    }
    RemoveBeside(false);
    // The card took all six over. What the stick keeps of the image (pulled,
    // or cut off while it is deleted) goes at the next start with the stick.
    EndSwap(image);
    return true;
}
