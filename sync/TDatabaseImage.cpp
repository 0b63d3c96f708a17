#include "sync/TDatabaseImage.h"

#include "core/FileUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "platform/rtl/Exception.h"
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

void TDatabaseImage::FinishInterrupted() const {
    if (SwapBegun()) {
        // Every copy was whole before the first card folder moved: forward,
        // or back when a folder cannot go forward.
        if (MoveAll(true)) {
            RemoveBeside(false);
        } else if (MoveAll(false)) {
            RemoveBeside(true);
        } else {
            return; // the note stays: the next start tries again
        }
        RemoveDir(cardRoot_ + kSwapNote);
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
}

bool TDatabaseImage::Replace(const std::string& source) const {
    std::string reason;
    return Replace(source, reason);
}

bool TDatabaseImage::Replace(std::string source, std::string& reason) const {
    source = IncludeTrailingBackslash(source);
    FinishInterrupted();
    const char* const kept = "; the card keeps all six of its folders";
    if (const auto missing = MissingFolders(source); !missing.empty()) {
        reason = "the stick lacks the folders " + Listed(missing) + kept;
        return false;
    }
    if (const auto leaving = NamesLeaving(source); !leaving.empty()) {
        reason = "names on the stick leave their folder: " + Listed(leaving) + kept;
        return false;
    }
    for (const char* name : kFolders) {
        if (std::string why = CopyBeside(source, name); !why.empty()) {
            RemoveBeside(true);
            reason = why + kept;
            return false;
        }
    }
    // A card folder the card lacks is made empty, so that every folder has
    // one to go aside and to come back: undone, the card holds all its own.
    for (const char* name : kFolders) {
        ForceDirectories(cardRoot_ + name);
    }
    if (!CreateDir(cardRoot_ + kSwapNote)) {
        const int error = GetLastError();
        RemoveBeside(true);
        reason = "the swap cannot begin: the folder " + cardRoot_ + kSwapNote +
                 " cannot be made (" + SysErrorMessage(error) + ")" + kept;
        return false;
    }
    for (const char* name : kFolders) {
        if (MoveForward(name)) {
            continue;
        }
        const int error = GetLastError();
        const std::string why = "the card folder " + cardRoot_ + name +
                                " cannot be exchanged for its copy" +
                                (error != 0 ? " (" + SysErrorMessage(error) + ")" : "");
        if (MoveAll(false)) {
            RemoveDir(cardRoot_ + kSwapNote);
            RemoveBeside(true);
            reason = why + "; the folders already exchanged were put back" + kept;
            return false;
        }
        if (!MoveAll(true)) {
            reason = why + ", and neither all six copies nor all six card folders can take "
                           "their places: the next start tries again";
            return false;
        }
        break; // the folders that could not go back all went forward
    }
    RemoveBeside(false);
    RemoveDir(cardRoot_ + kSwapNote);
    StripTrailingBackslash(source);
    try {
        DeleteFolderTree(source);
        RemoveDir(source);
    } catch (const Exception&) {
        // The card took all six over; what could not be deleted stays on the stick.
    }
    return true;
}
