#include "tests/sync/CardBackupCut.h"

#include "dbengine/access/TQLMDatabase.h"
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
constexpr int kRanToEnd = 3;

const TCardCopy kCustomers = {"d:\\kestrix\\cust", "Custs", "Custs",
                              coChangedRecords | coSkipUnchangedFile};
const TCardCopy kRawStore = {"d:\\kestrix\\Raw0", "RawData", "RawData0", coSkipUnchangedFile};
const TCardCopy kNavpoints = {"d:\\kestrix\\Nav", "FldNavPt", "FldNavPt", coChangedRecords};

// Starts this program again as a child test on the machine's drives C and D;
// the process id.
pid_t StartChild(const TSandboxMachine& machine, const std::string& job, const TCut& cut) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=CardBackupCutChild.*";
    // Everything the child needs is made before the fork: after it only
    // calls that are safe in a child of a process with threads.
    std::vector<std::string> settings = {
        "SKYROW_DRIVES=C=" + machine.Native("C") + ";D=" + machine.Native("D"),
        std::string(kJobVariable) + "=" + job, std::string(kKindVariable) + "=" + cut.kind,
        std::string(kAtVariable) + "=" + std::to_string(cut.at)};
    std::vector<char*> environment;
    for (std::string& setting : settings)
        environment.push_back(setting.data());
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.push_back(*variable);
    environment.push_back(nullptr);
    char* const arguments[] = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(filter.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execve(program.c_str(), arguments, environment.data());
    _exit(127);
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

bool IsCutChild() {
    return std::getenv(kJobVariable) != nullptr;
}

void RunChildFromEnvironment() {
    StartEngine();
    TDataModuleCardSync sync(nullptr);
    sync.OpenOrCreateBackup("d:\\KestCardBackup.adb");
    CutAfterWrites(sync, {std::getenv(kKindVariable), std::atoi(std::getenv(kAtVariable))});
    std::string error;
    RunCopies(sync, std::getenv(kJobVariable), error);
    _exit(kRanToEnd);
}

} // namespace cardtest
