#include "tests/sync/CardBackupCut.h"

#include "dbengine/access/TQLMDatabase.h"
#include "sync/PilotBackupCopies.h"
#include "sync/TDatabaseImage.h"
#include "tests/platform/os/FileSizeLimit.h"
#include "tests/sync/EngineStart.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace cardtest {

namespace {

const char* const kJobVariable = "CARDSYNC_CUT_JOB";
const char* const kKindVariable = "CARDSYNC_CUT_KIND";
const char* const kAtVariable = "CARDSYNC_CUT_AT";
const char* const kRoomVariable = "CARDSYNC_CUT_ROOM";
constexpr int kRanToEnd = 3;

const TCardCopy kCustomers = {"d:\\kestrix\\cust", "Custs", "Custs",
                              coChangedRecords | coSkipUnchangedFile};
const TCardCopy kRawStore = {"d:\\kestrix\\Raw0", "RawData", "RawData0", coSkipUnchangedFile};
const TCardCopy kNavpoints = {"d:\\kestrix\\Nav", "FldNavPt", "FldNavPt", coChangedRecords};

// The machine's drives as SKYROW_DRIVES gives them.
std::string DriveMap(const TSandboxMachine& machine) {
    std::string map;
    for (char drive = 'C'; drive <= 'J'; ++drive) {
        const std::string letter(1, drive);
        if (std::filesystem::is_directory(machine.Native(letter)))
            map += (map.empty() ? "" : ";") + letter + "=" + machine.Native(letter);
    }
    return map;
}

// This program started again as a child test on the machine's drives, the
// cut given in its environment. Everything the child needs is made
// before the fork: after it only calls that are safe in a child of a
// process with threads.
class TChildCommand {
public:
    TChildCommand(const TSandboxMachine& machine, const std::string& job, const TCut& cut,
                  std::vector<std::string> more = {})
        : program_(std::filesystem::read_symlink("/proc/self/exe").string()),
          filter_("--gtest_filter=CardBackupCutChild.*"), settings_(std::move(more)) {
        settings_.push_back("SKYROW_DRIVES=" + DriveMap(machine));
        settings_.push_back(std::string(kJobVariable) + "=" + job);
        settings_.push_back(std::string(kKindVariable) + "=" + cut.kind);
        settings_.push_back(std::string(kAtVariable) + "=" + std::to_string(cut.at));
        for (std::string& setting : settings_)
            environment_.push_back(setting.data());
        for (char** variable = environ; *variable != nullptr; ++variable)
            environment_.push_back(*variable);
        environment_.push_back(nullptr);
    }

    // In the child: becomes the child test.
    [[noreturn]] void Exec() {
        char* const arguments[] = {program_.data(), filter_.data(), nullptr};
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(program_.c_str(), arguments, environment_.data());
        _exit(127);
    }

private:
    std::string program_;
    std::string filter_;
    std::vector<std::string> settings_;
    std::vector<char*> environment_;
};

pid_t StartChild(const TSandboxMachine& machine, const std::string& job, const TCut& cut) {
    TChildCommand command(machine, job, cut);
    const pid_t pid = fork();
    if (pid == 0)
        command.Exec();
    return pid;
}

// True when the child was killed; false when it ran to its end.
bool Ended(int status) {
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kRanToEnd)
        return false;
    throw std::runtime_error("the cut child ended with status " + std::to_string(status));
}

bool WaitForChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return Ended(status);
}

void CutAfterWrites(TDataModuleCardSync& sync, const TCut& cut) {
    static int writes = 0;
    static TCut when;
    when = cut;
    auto count = [](const std::string& table) {
        if ((when.kind == "write" || table == "BackupTableEdits") && ++writes == when.at)
            kill(getpid(), SIGKILL);
    };
    for (TQLMDatabase* database : {sync.QLMDatabaseBackup, sync.QLMDatabaseIntegrity}) {
        database->AfterInsertRecord = [count](TQLMDataSet*, const std::string& table,
                                              const TQLMArrayOfTQLMVariant&) { count(table); };
        database->AfterUpdateRecord = [count](TQLMDataSet*, const std::string& table,
                                              const TQLMArrayOfTQLMVariant&,
                                              const TQLMArrayOfTQLMVariant&) { count(table); };
    }
}

} // namespace

const std::vector<TCardCopy>& CopiesOf(const std::string& job) {
    static const std::map<std::string, std::vector<TCardCopy>> jobs = {
        {"custs", {kCustomers}},
        {"raw", {kRawStore}},
        {"all", {kCustomers, kRawStore, kNavpoints}},
    };
    return jobs.at(job);
}

bool RunCopies(TDataModuleCardSync& sync, const std::string& job, std::string& error) {
    for (const TCardCopy& copy : CopiesOf(job)) {
        if (!sync.CopyTable(copy.folder, copy.paradoxName, copy.backupName, copy.options)) {
            error = copy.backupName + ": " + sync.LastCopyError;
            return false;
        }
    }
    return true;
}

bool RunCutChild(const TSandboxMachine& machine, const std::string& job, const TCut& cut) {
    return WaitForChild(StartChild(machine, job, cut));
}

bool RunKilledChild(const TSandboxMachine& machine, const std::string& job,
                    std::chrono::microseconds delay) {
    const pid_t pid = StartChild(machine, job, {"none", 0});
    const auto deadline = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return Ended(status);
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            deadline - std::chrono::steady_clock::now(), std::chrono::microseconds(200)));
    }
    kill(pid, SIGKILL);
    return WaitForChild(pid);
}

TFileChangeCut::TOutcome RunChangeCutChild(const TSandboxMachine& machine, const std::string& job,
                                           const std::string& work, int64_t roomBytes, int64_t at) {
    TChildCommand command(machine, job, {work, 0},
                          {TFileChangeCut::EnvironmentSetting(),
                           std::string(kRoomVariable) + "=" + std::to_string(roomBytes)});
    const TFileChangeCut::TOutcome outcome =
        TFileChangeCut::Run(at, [&]() -> int { command.Exec(); });
    if (!outcome.killed && outcome.exitStatus != kRanToEnd)
        throw std::runtime_error("the cut child ended with status " +
                                 std::to_string(outcome.exitStatus));
    return outcome;
}

bool IsCutChild() {
    return std::getenv(kJobVariable) != nullptr;
}

// The work of a child cut at a change to files: each change counts from the
// start of the work, a first run (start-up recovery included) or the
// start-up recovery alone, on a card with the room given (none: no limit).
[[noreturn]] void RunChangeCutWorkFromEnvironment(const std::string& work) {
    StartEngine();
    const long long room = std::atoll(std::getenv(kRoomVariable));
    if (room >= 0)
        LimitFileSize(static_cast<rlim_t>(room));
    TDataModuleCardSync sync(nullptr);
    // The copies a run finds on drive E:, when the machine has one.
    sync.OnFindCopies = [] {
        return BackupCopiesNewestFirst("d:\\KestCardBackup.adb", "Default", "");
    };
    if (work == "recovery")
        sync.OpenOrCreateBackup("d:\\KestCardBackup.adb");
    TFileChangeCut::MarkStart();
    try {
        if (work == "first run")
            sync.OpenOrCreateBackup("d:\\KestCardBackup.adb");
        sync.RecoverInterruptedCopy(sync.QLMDatabaseBackup);
        std::string error;
        if (work == "first run")
            RunCopies(sync, std::getenv(kJobVariable), error);
    } catch (const std::exception&) {
        // A full card: the run ends as relaybox's would, failed.
    }
    _exit(kRanToEnd);
}

// The backup passed on to the pilot's copy on the stick as a run passes it
// on (TFormMain::PassBackupOn): a copy there that does not tell whose it is
// and holds rows the backup lacks is kept aside on E: first.
[[noreturn]] void RunPassOverFromEnvironment() {
    StartEngine();
    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup("d:\\KestCardBackup.adb");
    const std::string stick = ExchangeCopyOf(sync.BackupFileName, "Default", "f:\\");
    TFileChangeCut::MarkStart();
    std::string kept;
    std::string reason;
    if (sync.RowsOnlyInAnUntoldCopy(stick).empty() ||
        KeepCopyAside(stick, sync.BackupFileName, "Default", kept, reason))
        CopyBackupToExchange(sync.BackupFileName, "Default", "f:\\", reason);
    _exit(kRanToEnd);
}

// The stick's image taken over onto the card by a child cut at a change to
// files.
[[noreturn]] void RunImageTakeOverFromEnvironment() {
    TFileChangeCut::MarkStart();
    TDatabaseImage().Replace(kStickImage);
    _exit(kRanToEnd);
}

void RunChildFromEnvironment() {
    const std::string kind = std::getenv(kKindVariable);
    if (kind == "first run" || kind == "recovery")
        RunChangeCutWorkFromEnvironment(kind);
    if (kind == "image")
        RunImageTakeOverFromEnvironment();
    if (kind == "pass over")
        RunPassOverFromEnvironment();
    StartEngine();
    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup("d:\\KestCardBackup.adb");
    CutAfterWrites(sync, {std::getenv(kKindVariable), std::atoi(std::getenv(kAtVariable))});
    std::string error;
    RunCopies(sync, std::getenv(kJobVariable), error);
    _exit(kRanToEnd);
}

} // namespace cardtest
