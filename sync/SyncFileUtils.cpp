/*
 * Lists, copies and deletes folder trees and their files for the synchroniser. Each name these
 * functions take from a listing is first checked by IsNameInsideFolder, so that no entry reaches
 * outside its folder. The tree lists are built depth first, with each folder after its
 * sub-folders: DeleteFolderTree uses them in that order, and CopyFolderTree walks them backwards.
 * FindNumberedFileRange reads the numbers of files named base<n>.ext, and FileCrc32Text computes a
 * stream's CRC-32 through the shared Crc32Register.
 */
#include "sync/SyncFileUtils.h"

#include "core/Crc32.h"
#include "core/Diagnostics.h"
#include "core/FileUtils.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileSearch.h"
#include "platform/os/TFileStream.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kNoLowest = 10000;
constexpr int kNoHighest = -1;
constexpr size_t kMaxNumberText = 1000;
constexpr int64_t kCrcBlockSize = 64 * 1024;

void ReportRefusedName(const std::string& folder, const std::string& name) {
    DebugMessage("Refused the name \"" + name + "\" in " + folder + ": it leaves its folder");
}

// The names of the entries directly in `folder` of the kind asked for
// (folders, or plain files that are not hidden), without "." and ".." and
// without the names that would leave the folder.
std::vector<std::string> EntryNames(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    for (const TSearchRec& rec : TFileSearch::List(folder + "\\*.*", folders ? faDirectory : 0)) {
        // The attribute test keeps only entries of the kind asked for: with folders false, any
        // entry with faDirectory set is skipped.
        if (rec.Name == "." || rec.Name == ".." || ((rec.Attr & faDirectory) != 0) != folders) {
            continue;
        }
        if (IsNameInsideFolder(rec.Name)) {
            names.push_back(rec.Name);
        } else {
            ReportRefusedName(folder, rec.Name);
        }
    }
    return names;
}

std::vector<std::string> SubfolderNames(const std::string& folder) {
    return EntryNames(folder, true);
}

void CopyFiles(const std::string& source, const std::string& target) {
    for (const std::string& name : EntryNames(source, false)) {
        const std::string from = source + "\\" + name;
        const std::string to = target + "\\" + name;
        // The date is copied after the content, so that writing the file does not leave the target
        // with a new date.
        CopyFileByBlocks(from, to);
        CopyFileDate(from, to);
    }
}

void DeleteFiles(const std::string& folder) {
    for (const std::string& name : EntryNames(folder, false)) {
        DeleteFile(folder + "\\" + name);
    }
}

void CollectNamesLeaving(const std::string& folder, const std::string& prefix,
                         std::vector<std::string>& list) {
    for (const TSearchRec& rec : TFileSearch::List(folder + "\\*.*", faDirectory)) {
        if (rec.Name == "." || rec.Name == "..") {
            continue;
        }
        // A name that leaves its folder is listed with its path relative to the start folder, for
        // example "Sub\a:b", and such a folder is not descended into.
        if (!IsNameInsideFolder(rec.Name)) {
            list.push_back(prefix + rec.Name);
        } else if ((rec.Attr & faDirectory) != 0) {
            CollectNamesLeaving(folder + "\\" + rec.Name, prefix + rec.Name + "\\", list);
        }
    }
}

} // namespace

bool IsNameInsideFolder(std::string_view name) {
    // An empty name, "." and "..", and any name with a backslash, slash or colon fail; "a.txt"
    // passes, while "..\x" and "c:x" fail.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:") == std::string_view::npos;
}

std::vector<std::string> NamesLeavingFolder(std::string folder) {
    StripTrailingBackslash(folder);
    std::vector<std::string> list;
    CollectNamesLeaving(folder, "", list);
    return list;
}

void ListSubfolderTree(std::string folder, std::vector<std::string>& list) {
    StripTrailingBackslash(folder);
    for (const std::string& name : SubfolderNames(folder)) {
        const std::string path = folder + "\\" + name;
        ListSubfolderTree(path, list);
        // Each folder is added after its own sub-folders, so the deepest folders come first in the
        // list.
        list.push_back(path);
    }
}

void ListRelativeSubfolders(const std::string& prefix, std::string folder,
                            std::vector<std::string>& list) {
    StripTrailingBackslash(folder);
    for (const std::string& name : SubfolderNames(folder)) {
        ListRelativeSubfolders(prefix + name + "\\", folder + "\\" + name, list);
        list.push_back(prefix + name);
    }
}

void CopyFolderTree(std::string source, std::string target) {
    CollapseDoubleBackslashes(source);
    CollapseDoubleBackslashes(target);
    // With the trailing backslash in place, source + relative name joins directly.
    source = IncludeTrailingBackslash(source);
    target = IncludeTrailingBackslash(target);
    try {
        std::vector<std::string> entries;
        ListRelativeSubfolders("", source, entries);
        // Parents first, so that each folder is made before its sub-folders.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            std::string from = source + *it;
            std::string to = target + *it;
            CollapseDoubleBackslashes(from);
            CollapseDoubleBackslashes(to);
            CopyFiles(from, to);
        }
        // The trailing backslash is cut again, since CopyFiles adds its own; the root folder's own
        // files are copied last.
        CopyFiles(source.substr(0, source.size() - 1), target.substr(0, target.size() - 1));
    } catch (const Exception&) {
        // A partly copied tree is left as it is; callers look at what arrived.
    }
}

void DeleteFolderTree(std::string folder) {
    StripTrailingBackslash(folder);
    std::vector<std::string> entries;
    ListSubfolderTree(folder, entries);
    for (const std::string& entry : entries) {
        // Files go before the folder itself, because only an empty folder can be removed;
        // sub-folders come before their parents in the list.
        DeleteFiles(entry);
        // Out of every folder about to go, so that none is held as current.
        if (!SetCurrentDir(folder)) {
            throw EInOutError(EOSError::Describe("Cannot change to", folder, GetLastError()),
                              GetLastError());
        }
        // A folder that cannot be removed is only logged, and the walk goes on; its parent then
        // cannot be removed either, as it is not empty.
        if (!RemoveDir(entry)) {
            DebugMessage("Could't remove directory in " + folder + " folder:  " + entry);
        }
    }
    // The root folder itself is kept; only its own files are deleted.
    DeleteFiles(folder);
}

void FindNumberedFileRange(std::string folder, const std::string& baseName,
                           const std::string& extension, int& lowest, int& highest) {
    StripTrailingBackslash(folder);
    lowest = kNoLowest;
    highest = kNoHighest;
    // Each name matching base*.ext is parsed: "Report12.txt" with base "Report" gives "12.txt",
    // and cutting the extension's 4 chars leaves "12".
    const std::string mask = folder + "\\" + baseName + "*." + extension;
    for (const TSearchRec& rec : TFileSearch::List(mask, 0)) {
        // rec.Attr == faDirectory skips only the entries whose one attribute is the folder one.
        if (rec.Attr == faDirectory || rec.Name.size() < baseName.size()) {
            continue;
        }
        std::string number = rec.Name.substr(baseName.size(), kMaxNumberText);
        const size_t extLength = ExtractFileExt(rec.Name).size();
        number.resize(number.size() - std::min(extLength, number.size()));
        int32_t value = 0;
        // Text that is not a number is skipped, for example from "ReportOld.txt", and so is -1,
        // the value highest keeps when nothing is found.
        if (!number.empty() && TryStrToInt(number, value) && value != -1) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
}

std::string FileCrc32Text(TFileStream& stream) {
    // Read in blocks rather than whole, so a large table costs no more memory.
    stream.SetPosition(0);
    // The shared Crc32Register is reset here, so each call starts a fresh CRC and no other CRC can
    // be computed at the same time.
    Crc32Register = 0;
    std::vector<char> block(kCrcBlockSize);
    for (;;) {
        const int64_t got = stream.Read(block.data(), kCrcBlockSize);
        UpdateCrc32(block.data(), got);
        // A short read ends the loop; a stream whose size is an exact multiple of 64 KiB ends with
        // one more read of 0 bytes.
        if (got < kCrcBlockSize) {
            break;
        }
    }
    // Gives eight lowercase hex digits with leading zeros, so 0x1A2B becomes "00001a2b".
    return Format("%.8x", Crc32Register);
}
