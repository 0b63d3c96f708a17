#include "sync/TDatabaseImage.h"

#include "core/FileUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "sync/SyncFileUtils.h"

namespace {

// Whether every file that a folder-tree copy takes along (plain, not hidden)
// is in `target` at the same relative place with the same size. The copy
// swallows its own errors, so this is how a cut-short copy shows.
bool ArrivedWhole(const std::string& source, const std::string& target) {
    for (const TSearchRec& rec : TFileSearch::List(source + "\\*.*", faDirectory)) {
        if (rec.Name == "." || rec.Name == "..") {
            continue;
        }
        const std::string from = source + "\\" + rec.Name;
        const std::string to = target + "\\" + rec.Name;
        if ((rec.Attr & faDirectory) != 0) {
            if (!ArrivedWhole(from, to)) {
                return false;
            }
        } else if (FileSizeOf(to) != rec.Size) {
            return false;
        }
    }
    return true;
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

namespace {

const char* const kIncoming = ".new";
const char* const kOutgoing = ".old";

// Deletes a folder with everything in it; true when it is gone.
bool RemoveTree(const std::string& folder) {
    if (!DirectoryExists(folder)) {
        return true;
    }
    DeleteFolderTree(folder);
    return RemoveDir(folder);
}

} // namespace

bool TDatabaseImage::ReplaceFolder(const std::string& source, const std::string& name) const {
    const std::string target = cardRoot_ + name;
    const std::string incoming = target + kIncoming;
    const std::string outgoing = target + kOutgoing;
    if (!RemoveTree(incoming) || !RemoveTree(outgoing)) {
        return false;
    }
    // The card keeps the folder even when the stick's copy of it is empty (a
    // folder-tree copy makes folders only for the files it copies).
    ForceDirectories(incoming);
    CopyFolderTree(source + name, incoming);
    if (!ArrivedWhole(source + name, incoming)) {
        RemoveTree(incoming);
        return false;
    }
    if (DirectoryExists(target) && !RenameFile(target, outgoing)) {
        RemoveTree(incoming);
        return false;
    }
    if (!RenameFile(incoming, target)) {
        RenameFile(outgoing, target);
        return false;
    }
    return RemoveTree(outgoing);
}

void TDatabaseImage::FinishInterrupted(const std::string& name) const {
    const std::string target = cardRoot_ + name;
    const std::string incoming = target + kIncoming;
    const std::string outgoing = target + kOutgoing;
    // The card folder moves aside only once the copy is whole: with the old
    // folder aside, a copy still there is whole.
    if (!DirectoryExists(target) && DirectoryExists(outgoing)) {
        if (!DirectoryExists(incoming) || !RenameFile(incoming, target)) {
            RenameFile(outgoing, target);
        }
    }
    if (DirectoryExists(target)) {
        RemoveTree(outgoing);
    }
    RemoveTree(incoming);
}

void TDatabaseImage::FinishInterrupted() const {
    for (const char* name : kFolders) {
        FinishInterrupted(name);
    }
}

bool TDatabaseImage::Replace(std::string source) const {
    source = IncludeTrailingBackslash(source);
    FinishInterrupted();
    if (!MissingFolders(source).empty() || !NamesLeaving(source).empty()) {
        return false;
    }
    for (const char* name : kFolders) {
        if (!ReplaceFolder(source, name)) {
            return false;
        }
    }
    StripTrailingBackslash(source);
    DeleteFolderTree(source);
    RemoveDir(source);
    return true;
}
