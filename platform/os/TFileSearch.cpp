/*
 * Runs Windows-style folder searches on top of TDriveMap. List splits a path mask into folder and
 * mask and resolves the folder, then reads it once. It keeps entries whose Windows-1252 name fits
 * the mask and whose attributes are not excluded, and sorts them by upper-cased name. FindFirst
 * stores that listing in a shared TFileSearch inside the TSearchRec, FindNext copies entries out
 * one by one until ENOENT, and FindClose drops the listing.
 */
#include "platform/os/TFileSearch.h"

#include "platform/os/EOSError.h"
#include "platform/os/FileNames.h"
#include "platform/os/TDriveMap.h"
#include "platform/os/TFileNameText.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Recursive: '*' tries every split of the rest of the name, and other characters compare after
// case folding. Example: "R?W*" against "raw0": 'r' matches 'R', '?' takes 'a', 'w' matches 'W',
// and '*' takes "0".
bool Match(std::string_view name, std::string_view mask) {
    if (mask.empty()) {
        return name.empty();
    }
    char m = mask[0];
    if (m == '*') {
        for (size_t skip = 0; skip <= name.size(); ++skip) {
            if (Match(name.substr(skip), mask.substr(1))) {
                return true;
            }
        }
        return false;
    }
    if (m == '?') {
        // '?' may also match nothing once the name is used up, so "AB?" matches "AB".
        if (name.empty()) {
            return Match(name, mask.substr(1));
        }
        return Match(name.substr(1), mask.substr(1));
    }
    return !name.empty() && TFileNameText::UpperChar(name[0]) == TFileNameText::UpperChar(m) &&
           Match(name.substr(1), mask.substr(1));
}

struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
};

int AttributesOf(const std::string& name, const struct stat& info) {
    int attr = S_ISDIR(info.st_mode) ? faDirectory : faArchive;
    if ((info.st_mode & 0222) == 0) {
        attr |= faReadOnly;
    }
    if (name.size() > 1 && name[0] == '.' && name != "..") {
        attr |= faHidden;
    }
    return attr;
}

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    if (mask == "*" || mask == "*.*") {
        return true;
    }
    // A mask ending in '.' matches only names with no dot: "RAW." matches "RAW" but not "RAW.DB";
    // "." and ".." go to the plain matcher.
    if (!mask.empty() && mask.back() == '.' && mask != "." && mask != "..") {
        return name.find('.') == std::string_view::npos &&
               Match(name, mask.substr(0, mask.size() - 1));
    }
    // A final ".*" also matches a name without an extension ("RAW*.*" finds RAW0).
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
        Match(name, mask.substr(0, mask.size() - 2))) {
        return true;
    }
    return Match(name, mask);
}

std::vector<TSearchRec> TFileSearch::List(std::string_view pathMask, int attr) {
    std::string folder = ExtractFilePath(pathMask);
    std::string mask = ExtractFileName(pathMask);
    if (folder.empty()) {
        // With no folder part, the mask is searched in the folder GetCurrentDir returns.
        folder = GetCurrentDir();
    }
    TResolvedPath resolved;
    try {
        resolved = TDriveMap::Current()->Resolve(folder);
    } catch (const EInvalidPath&) {
        throw;
    } catch (const EOSError&) {
        return {};
    }
    std::unique_ptr<DIR, CloseDir> dir(opendir(resolved.Native.c_str()));
    if (!dir) {
        return {};
    }
    // Hidden, system, volume and directory attributes that attr lacks form the exclusion set; with
    // attr faDirectory, hidden entries are still left out. Archive and read-only are never
    // excluded.
    const int exclude = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    const bool isRoot = resolved.Native == resolved.Root;
    std::vector<TSearchRec> found;
    while (dirent* entry = readdir(dir.get())) {
        std::string native = entry->d_name;
        bool dots = native == "." || native == "..";
        // A drive's root shows no "." or "..".
        if (dots && isRoot) {
            continue;
        }
        auto name = TFileNameText::FromUtf8(native);
        struct stat info {};
        if (!name || !MatchesMask(*name, mask) ||
            stat((resolved.Native + "/" + native).c_str(), &info) != 0) {
            continue;
        }
        TSearchRec rec;
        rec.Name = *name;
        rec.Attr = AttributesOf(*name, info);
        rec.Size = S_ISDIR(info.st_mode) ? 0 : info.st_size;
        rec.Time = TFileTime::ToDateTime(info.st_mtim);
        rec.ExcludeAttr = exclude;
        if ((rec.Attr & exclude) == 0) {
            found.push_back(std::move(rec));
        }
    }
    // std::sort is not stable, so names that are equal once upper-cased come in no set order.
    std::sort(found.begin(), found.end(), [](const TSearchRec& a, const TSearchRec& b) {
        return TFileNameText::Upper(a.Name) < TFileNameText::Upper(b.Name);
    });
    return found;
}

bool TFileSearch::Next(TSearchRec& rec) {
    if (next_ >= entries_.size()) {
        return false;
    }
    // Search is saved and put back because the stored entries hold no Search; copying over it
    // would release this TFileSearch while Next is still running.
    auto search = rec.Search;
    rec = entries_[next_++];
    rec.Search = std::move(search);
    return true;
}

int FindFirst(std::string_view pathMask, int attr, TSearchRec& rec) {
    rec.Search = std::make_shared<TFileSearch>(TFileSearch::List(pathMask, attr));
    return FindNext(rec);
}

int FindNext(TSearchRec& rec) {
    // A record with no search, never opened or after FindClose, ends at once with ENOENT.
    if (!rec.Search || !rec.Search->Next(rec)) {
        return ENOENT;
    }
    return 0;
}

void FindClose(TSearchRec& rec) {
    rec.Search.reset();
}
