// Starting the navigation program, waiting for it and deciding on the full pass.
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TProcess.h"
#include "sync/StartAndWait.h"
#include "sync/TAction.h"
#include "sync/TFormMain.h"
#include "sync/TOriginCheck.h"

namespace {

const char* const kRemovableLetters = "EFGHIJ";
const char* const kProgramOnDrive = "prog\\skyrow32.exe";
const char* const kDisplayProgramFolder = "d:\\Tallowmere";
const char* const kDisplayProgram = "d:\\Tallowmere\\Tallowmere.exe";
const char* const kCardProgram = "d:\\prog\\skyrow32.exe";

} // namespace

// Scans E to J for a drive that has both a prog and a kestrix folder. A matching drive whose
// program is missing or refused does not end the scan, so ProgramDriveRoot ends as the last
// matching drive seen, or "#" when there is none.
bool TFormMain::FindProgramDrive() {
    ProgramDriveRoot = "#";
    const TOriginCheck origin = TOriginCheck::FromConfig();
    for (const char* letter = kRemovableLetters; *letter != '\0'; ++letter) {
        const std::string root = std::string(1, *letter) + ":\\";
        if (DirectoryExists(root + "prog") && DirectoryExists(root + "kestrix")) {
            // The drive is remembered even when its program file is missing
            // or refused.
            ProgramDriveRoot = root;
            if (FileExists(root + kProgramOnDrive) && CheckOrigin(origin, root + kProgramOnDrive)) {
                return true;
            }
        }
    }
    return false;
}

// The order of preference is the checked program on a removable drive, then the display program if
// its folder exists (the file itself is not looked for), then the card program. Each call scans
// the drives again and sets RanFromRemovableDrive anew.
std::string TFormMain::ChooseProgram() {
    RanFromRemovableDrive = FindProgramDrive();
    if (RanFromRemovableDrive) {
        return ProgramDriveRoot + kProgramOnDrive;
    }
    if (DirectoryExists(kDisplayProgramFolder)) {
        return kDisplayProgram;
    }
    return kCardProgram;
}

bool TFormMain::StartProgram() {
    // The check runs once; every later call succeeds without looking again.
    if (ProgramChecked) {
        return true;
    }
    ProgramChecked = true;
    const std::string program = ChooseProgram();
    if (!FileExists(program)) {
        return FailStep("program " + program + " not found");
    }
    Log("program " + program + " found");
    return true;
}

// Chooses the program again rather than reusing StartProgram's choice. It always returns true, so
// a program that could not start, or that was still running when the wait ended (exit code
// STILL_ACTIVE), only shows in the log and in programLeftRunning_.
bool TFormMain::MonitorProgram() {
    const std::string program = ChooseProgram();
    Log("program " + program + " started");
    const auto exitCode = StartAndWait(program, "", ExtractFilePath(program), SW_SHOWNORMAL, -1);
    if (!exitCode) {
        Log("program " + program + " could not be started");
    } else if (*exitCode == STILL_ACTIVE) {
        programLeftRunning_ = program;
        Log("program " + program + " left running");
    } else {
        Log("program " + program + " ended with exit code " + std::to_string(*exitCode));
    }
    return true;
}

// A run from a removable drive ends after its first pass. Otherwise every step is hidden, disabled
// and unchecked, and the tree restarts from its first node with the start-program step as the stop
// action. Enabling the new current step lets RunIdle pick it up.
bool TFormMain::LoopIfAppropriate() {
    FirstPass = false;
    if (RanFromRemovableDrive) {
        return true;
    }
    TreeActionHandler->SetStopAction(ActionStartProgram);
    TreeActionHandler->ResetActions();
    TreeActionHandler->Restart();
    if (TAction* current = TreeActionHandler->CurrentAction()) {
        current->SetEnabled(true);
    }
    return true;
}
