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

bool TDatabaseImage::ReplaceFolder(const std::string& source, const std::string& name) const {
    const std::string target = cardRoot_ + name;
    if (DirectoryExists(target)) {
        DeleteFolderTree(target);
        if (!RemoveDir(target)) {
            return false;
        }
    }
    // The card keeps the folder even when the stick's copy of it is empty (a
    // folder-tree copy makes folders only for the files it copies).
    ForceDirectories(target);
    CopyFolderTree(source + name, target);
    return ArrivedWhole(source + name, target);
}

bool TDatabaseImage::Replace(std::string source) const {
    source = IncludeTrailingBackslash(source);
    if (!MissingFolders(source).empty()) {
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
