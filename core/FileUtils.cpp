/*
 * Copies files and the plain files of a folder on Windows-form paths, and tidies those paths.
 * Every copy first collapses doubled backslashes. MakeTargetFolder then creates a missing target
 * folder and waits with WaitWithMessages, which keeps the window answering through PumpMessages
 * and stops early once the application is terminating. CopyBlocks moves the bytes for both
 * single-file copies, and CopyFileWhole writes into a partial file before it replaces the target.
 * The folder helpers list plain files with PlainFiles and apply the single-file helpers to each
 * one.
 */
#include "core/FileUtils.h"

#include "platform/app/TApplication.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TClock.h"
#include "platform/os/TFileSearch.h"
#include "platform/os/TFileStream.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Both copy functions read and write in blocks of this many bytes, and CopyBlocks stops at the
// first read that returns fewer.
constexpr int64_t kCopyBlockSize = 8192;
// A folder just made on a removable drive is given a moment before the first
// file goes into it.
constexpr int64_t kNewFolderSettleMs = 300;
// How long one wait for messages may sleep, so that the window keeps answering.
constexpr int64_t kMessagePollMs = 10;

// This one text serves as the message of both EFOpenError and EFCreateError.
std::string OpenErrorText(const std::string& fileName) {
    return Format("Error raised while attempting to open file %s", fileName);
}

// The source is opened so that others may still read and write it. An EOSError from the stream
// becomes EFOpenError with the same system error code.
TFileStream OpenForReading(const std::string& fileName) {
    try {
        return TFileStream(fileName, fmOpenRead | fmShareDenyNone);
    } catch (const EOSError& e) {
        throw EFOpenError(OpenErrorText(fileName), e.ErrorCode());
    }
}

// The mode decides between creating (fmCreate) and opening an existing file. Any EOSError becomes
// EFCreateError, keeping the original code.
TFileStream OpenForWriting(const std::string& fileName, uint32_t mode) {
    try {
        return TFileStream(fileName, mode);
    } catch (const EOSError& e) {
        throw EFCreateError(OpenErrorText(fileName), e.ErrorCode());
    }
}

// The names of the plain files directly in `folder`, in the search's order.
std::vector<std::string> PlainFiles(const std::string& folder) {
    std::vector<std::string> names;
    // The attribute filter 0, together with the faDirectory test, keeps only plain files. The "."
    // and ".." entries are dropped by name.
    for (const TSearchRec& rec : TFileSearch::List(folder + "\\*.*", 0)) {
        if (rec.Name != "." && rec.Name != ".." && (rec.Attr & faDirectory) == 0) {
            names.push_back(rec.Name);
        }
    }
    return names;
}

} // namespace

void CollapseDoubleBackslashes(std::string& path) {
    // Starting at 2 spares a leading pair of backslashes, and the bound size-1 spares the last
    // character. The size check keeps size()-1 from wrapping round on short texts. After an erase,
    // i stays where it is, so a third backslash is tested against the one kept: "ab\\\c" (three in
    // a row) becomes "ab\c".
    size_t i = 2;
    while (path.size() >= 2 && i < path.size() - 1) {
        if (path[i] == '\\' && path[i - 1] == '\\') {
            path.erase(i, 1);
        } else {
            ++i;
        }
    }
}

void StripTrailingBackslash(std::string& path) {
    if (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
}

bool PumpMessages() {
    // The result is read after the messages are handled, so a message that ends the application is
    // reported on the same call.
    if (!Application->Terminated()) {
        Application->ProcessMessages();
    }
    return Application->Terminated();
}

bool WaitWithMessages(int64_t ms) {
    if (ms <= 0) {
        return false;
    }
    TClock& clock = TClock::Current();
    int64_t start = clock.Milliseconds();
    for (;;) {
        if (PumpMessages()) {
            return true;
        }
        const int64_t now = clock.Milliseconds();
        // If the clock reads earlier than the start, the start moves to now. The elapsed time is
        // then never negative, and the time left never exceeds ms.
        start = std::min(start, now);
        const int64_t left = ms - (now - start);
        if (left <= 0) {
            return false;
        }
        // Each sleep lasts at most 10 ms, so a 300 ms wait takes about thirty message rounds, or
        // fewer when handling the messages takes time.
        clock.Sleep(std::min(left, kMessagePollMs));
    }
}

namespace {

// Makes the target's folder when it is missing; false when the application
// began to end while the new folder settled.
bool MakeTargetFolder(const std::string& target) {
    const std::string targetFolder = ExtractFileDir(target);
    // A bare file name (empty folder part) or a folder that already exists skips both the creation
    // and the wait.
    if (!targetFolder.empty() && !DirectoryExists(targetFolder)) {
        ForceDirectories(targetFolder);
        if (WaitWithMessages(kNewFolderSettleMs)) {
            return false;
        }
    }
    return true;
}

void CopyBlocks(TFileStream& in, TFileStream& out) {
    std::vector<char> block(kCopyBlockSize);
    for (;;) {
        // A file of exactly 16384 bytes takes two full reads and then a read of 0 bytes, whose
        // empty write ends the loop.
        const int64_t got = in.Read(block.data(), kCopyBlockSize);
        out.WriteBuffer(block.data(), got);
        if (got < kCopyBlockSize) {
            break;
        }
    }
}

} // namespace

bool CopyFileByBlocks(std::string source, std::string target) {
    CollapseDoubleBackslashes(source);
    CollapseDoubleBackslashes(target);
    if (!MakeTargetFolder(target)) {
        return false;
    }
    // The source is opened before the target, so a missing source raises before the target is
    // created or emptied.
    TFileStream in = OpenForReading(source);
    TFileStream out = OpenForWriting(target, fmCreate);
    CopyBlocks(in, out);
    return true;
}

bool CopyFileWhole(std::string source, std::string target, std::string& reason,
                   const std::function<bool()>& beforeReplace) {
    CollapseDoubleBackslashes(source);
    CollapseDoubleBackslashes(target);
    reason.clear();
    if (!MakeTargetFolder(target)) {
        reason = "the program is ending";
        return false;
    }
    TFileStream in = OpenForReading(source);
    // For example, "c:\x\a.dat" is copied first as "c:\x\a.dat.part" in the same folder.
    const std::string part = target + kPartialCopySuffix;
    try {
        {
            TFileStream out = OpenForWriting(part, fmCreate);
            CopyBlocks(in, out);
            out.SetDate(in.Date());
            out.Flush();
        }
        // A refusal is raised as an EOSError, so it takes the same cleanup path as a failed
        // replace.
        if (beforeReplace && !beforeReplace()) {
            throw EOSError(EOSError::Describe("Cannot set aside", target, GetLastError()),
                           GetLastError());
        }
        if (!ReplaceFile(part, target)) {
            throw EOSError(
                EOSError::Describe("Cannot move the copy into place as", target, GetLastError()),
                GetLastError());
        }
        return true;
    } catch (const EOSError& e) {
        DeleteFile(part);
        reason = e.Message();
        return false;
    }
}

void CopyFileDate(std::string source, std::string target) {
    CollapseDoubleBackslashes(source);
    CollapseDoubleBackslashes(target);
    TFileStream in = OpenForReading(source);
    // The target is opened for writing without being created, so a missing target raises
    // EFCreateError instead of making an empty file.
    TFileStream out = OpenForWriting(target, fmOpenWrite | fmShareDenyNone);
    out.SetDate(in.Date());
}

void CopyFolderWithDates(std::string source, std::string target) {
    CollapseDoubleBackslashes(source);
    CollapseDoubleBackslashes(target);
    // Trailing backslashes are removed so that each joined path below gets exactly one separator.
    StripTrailingBackslash(source);
    StripTrailingBackslash(target);
    for (const std::string& name : PlainFiles(source)) {
        const std::string from = source + "\\" + name;
        const std::string to = target + "\\" + name;
        CopyFileByBlocks(from, to);
        // The date is copied in a second step because CopyFileByBlocks leaves the target with the
        // current date.
        CopyFileDate(from, to);
    }
}

void DeleteFolderFiles(std::string folder) {
    StripTrailingBackslash(folder);
    for (const std::string& name : PlainFiles(folder)) {
        DeleteFile(folder + "\\" + name);
    }
}
