/*
 * Keeps a one-line text beside the backup holding the backup's Identity and a newline. Set writes
 * it once the coarse clock has passed the file's change time, Holds compares it with a fresh
 * Identity, and Remove deletes it.
 */
#include "sync/TBackupCleanMark.h"

#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

bool StatOf(const std::string& file, struct stat& info) {
    try {
        // Any exception while converting the path or calling stat counts as a file that cannot be
        // read.
        return ::stat(NativePath(file).c_str(), &info) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Whether the clock a file's change time is taken from has moved past `t`.
bool ClockPast(const timespec& t) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Seconds are compared first, then nanoseconds within the same second: now 5 s 200 ns against
    // t 5 s 100 ns is past, while equal times are not.
    return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec > t.tv_nsec);
}

} // namespace

TBackupCleanMark::TBackupCleanMark(std::string backupFile)
    : backup_(std::move(backupFile)), mark_(backup_ + ".clean") {}

std::string TBackupCleanMark::Identity() const {
    struct stat info {};
    if (!StatOf(backup_, info) || !S_ISREG(info.st_mode))
        return std::string();
    // Device and inode tell a replaced file from the old one even at equal size and change time.
    return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
           std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + " " +
           std::to_string(info.st_mtim.tv_nsec);
}

bool TBackupCleanMark::Holds() const {
    try {
        if (!FileExists(mark_))
            return false;
        TFileStream in(mark_, fmOpenRead | fmShareDenyWrite);
        // The whole mark is read at its present size, so a mark of any other length simply fails
        // the comparison.
        std::string text(static_cast<size_t>(in.Size()), '\0');
        in.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
        const std::string identity = Identity();
        return !identity.empty() && text == identity + "\n";
    } catch (const std::exception&) {
        return false;
    }
}

bool TBackupCleanMark::Remove() noexcept {
    written_.clear();
    try {
        // A missing mark counts as removed; written_ is cleared first, so a later Set writes
        // again.
        return !FileExists(mark_) || DeleteFile(mark_);
    } catch (const std::exception&) {
        return false;
    }
}

void TBackupCleanMark::Set() {
    struct stat info {};
    if (!StatOf(backup_, info))
        return;
    // At most a clock tick (a few milliseconds), and only right after a change.
    for (int i = 0; i < 50 && !ClockPast(info.st_mtim); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string identity = Identity();
    // An unchanged identity already written by this object costs no write; a failed write clears
    // written_, so the next Set retries.
    if (identity.empty() || identity == written_)
        return;
    try {
        const std::string text = identity + "\n";
        TFileStream out(mark_, fmCreate);
        out.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        written_ = identity;
    } catch (const std::exception&) {
        written_.clear();
    }
}
