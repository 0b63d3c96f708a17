// The first steps of the full pass: a new launcher from the USB stick, and the
// crash reports and error logs copied to the stick.
#include "core/Diagnostics.h"
#include "core/FileUtils.h"
#include "platform/app/TApplication.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TProcess.h"
#include "platform/os/TSystemActions.h"
#include "platform/rtl/Exception.h"
#include "sync/RegistrySettings.h"
#include "sync/StartAndWait.h"
#include "sync/SyncFileUtils.h"
#include "sync/TFormMain.h"
#include "sync/TOriginCheck.h"

#include <filesystem>
#include <utility>

namespace {

const char* const kStickLetters = "FGHIJ";
const char* const kUpdateFolder = "PelicoreUpdate";
const char* const kUpdateProgram = "Pelicore.exe";
const char* const kLauncherFolder = "c:\\Accessories";
const char* const kLauncher = "c:\\Accessories\\PeliCore.exe";
const char* const kLauncherImage = "pelicore.exe";
const char* const kSystemFolder = "c:\\windows\\system32\\";
// The tools and the run-time libraries the launcher needs, installed from the
// update when the system folder lacks them.
const char* const kSystemFiles[] = {"xcopy.exe", "taskKill.exe", "PelicoreRtl.dll",
                                    "PelicoreVcl.dll", "PelicoreMem.dll"};

const char* const kCardBackup = "d:\\KestCardBackup.adb";
const char* const kReplaceMarker = "KestExchange\\ReplaceADB.txt";

// A copied program keeps no permission to run on this system, as an ".exe"
// copied on the original one does: give it back.
void MakeRunnable(const std::string& program) {
    using std::filesystem::perms;
    std::error_code ignored;
    std::filesystem::permissions(NativePath(program),
                                 perms::owner_exec | perms::group_exec | perms::others_exec,
                                 std::filesystem::perm_options::add, ignored);
}

} // namespace

bool TFormMain::FindLauncherUpdate() {
    LauncherUpdatePath = "#";
    for (const char* letter = kStickLetters; *letter != '\0'; ++letter) {
        std::string folder = "?:\\";
        folder[0] = *letter;
        folder += kUpdateFolder;
        const std::string program = folder + "\\" + kUpdateProgram;
        if (DirectoryExists(folder) && FileExists(program)) {
            LauncherUpdatePath = program;
            return true;
        }
    }
    return false;
}

bool TFormMain::CheckOrigin(const TOriginCheck& check, const std::string& file) {
    if (!check.Enabled()) {
        Log("warning: " + file + " from a USB stick is used without an origin check: the " +
            "machine configuration names no " + TOriginCheck::ConfigKey);
        return true;
    }
    const std::string refusal = check.Refusal(file);
    if (!refusal.empty()) {
        Log("refused: " + refusal);
    }
    return refusal.empty();
}

bool TFormMain::UpdateLauncher() {
    if (!FindLauncherUpdate()) {
        return true;
    }
    const std::string updateFolder = ExtractFilePath(LauncherUpdatePath);
    Log("launcher update found in " + updateFolder);
    // An update whose launcher is refused is left alone, tools and all, and
    // the synchroniser goes on as if there were none.
    const TOriginCheck origin = TOriginCheck::FromConfig();
    if (!CheckOrigin(origin, LauncherUpdatePath)) {
        return true;
    }
    for (const char* file : kSystemFiles) {
        const std::string source = updateFolder + file;
        if (!FileExists(kSystemFolder + std::string(file)) && FileExists(source) &&
            CheckOrigin(origin, source)) {
            CopyFileByBlocks(source, kSystemFolder + std::string(file));
        }
    }
    // The running launcher holds its file and is ended before it is
    // replaced, but only once the new one lies whole beside it: an update
    // that cannot be read or copied leaves the old launcher running. The
    // system's own task ending is used, never a tool that came on the stick.
    ForceDirectories(kLauncherFolder);
    bool stopped = false;
    std::string reason;
    bool installed = false;
    try {
        installed = CopyFileWhole(LauncherUpdatePath, kLauncher, reason, [&stopped] {
            TSystemActions::KillTask(kLauncherImage, true);
            stopped = true;
            return true;
        });
    } catch (const Exception& e) {
        reason = e.Message();
    }
    if (!installed) {
        const std::string failed =
            "launcher not installed from " + LauncherUpdatePath + ": " + reason;
        if (!stopped) {
            return FailStep(failed + "; the running launcher was left running");
        }
        const auto restarted = StartAndWait(kLauncher, "", kLauncherFolder, SW_SHOWNORMAL, 0);
        return FailStep(failed + (restarted ? "; the launcher it had was started again"
                                            : "; the launcher it had could not be started again"));
    }
    MakeRunnable(kLauncher);
    Log("launcher installed as " + std::string(kLauncher));
    // Only an update that was installed leaves the stick.
    std::string folder = updateFolder;
    StripTrailingBackslash(folder);
    try {
        DeleteFolderTree(folder);
        RemoveDir(folder);
    } catch (const Exception&) {
        DebugMessage("Couldn't remove directory: " + updateFolder);
    }
    const auto started = StartAndWait(kLauncher, "", kLauncherFolder, SW_SHOWNORMAL, 0);
    Log(started ? "launcher started" : "launcher could not be started");
    // The launcher takes over the machine: the synchroniser ends here,
    // without its finish sequence, and its step ends as failed.
    Application->Terminate();
    if (!started) {
        return FailStep("launcher installed as " + std::string(kLauncher) +
                        " but not started: the synchroniser ends");
    }
    LauncherTookOver = true;
    return FailStep("the new launcher takes over: the synchroniser ends");
}

bool TFormMain::CopyReportToStick(const std::string& source, const std::string& name) {
    if (source.empty() || !FileExists(source)) {
        return true;
    }
    const std::string target = ExchangeRoot + "KestExchange\\" + name;
    std::string reason;
    if (!CopyFileWhole(source, target, reason)) {
        return FailStep("report not copied to " + target + ": " + reason);
    }
    Log("report copied to " + target);
    return true;
}

bool TFormMain::CopyBugReports() {
    ApplyRegistrySettings();
    if (!FindExchangeDrive()) {
        return true;
    }
    const std::pair<std::string, const char*> reports[] = {
        {SyncBugReportFile, "TidewellBugReport.txt"},
        {"d:\\bugReport.txt", "RootBugReport.txt"},
        {"d:\\Tallowmere\\bugReport.txt", "TallowmereBugReport.txt"},
        {"d:\\prog\\bugReport.txt", "ProgBugReport.txt"},
        {"d:\\error.txt", "RootError.txt"},
        {"d:\\Kestrix\\error.txt", "KestrixError.txt"},
    };
    // A report that does not fit on the stick fails the step; the others are
    // still copied.
    bool copied = true;
    for (const auto& [source, name] : reports) {
        copied = CopyReportToStick(source, name) && copied;
    }
    const std::string marker = ExchangeRoot + kReplaceMarker;
    if (FileExists(marker)) {
        // The order stays on the stick until the backup is really gone.
        if (!FileExists(kCardBackup) || DeleteFile(kCardBackup)) {
            DeleteFile(marker);
            Log("backup database " + std::string(kCardBackup) + " discarded as the stick asked");
        } else {
            Log("backup database " + std::string(kCardBackup) + " could not be discarded");
        }
    }
    return copied;
}
