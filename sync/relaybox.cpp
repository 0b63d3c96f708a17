// The card synchroniser: starts the navigation program from the card, waits for
// it, backs the card up and ends with the card unmounted.
#include "core/ScreenshotsFromConfig.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/app/TApplication.h"
#include "platform/gui/TGuiHost.h"
#include "platform/os/TCrashReporter.h"
#include "platform/rtl/CodePage.h"
#include "sync/TDataModuleCardSync.h"
#include "sync/TFormMain.h"
#include "sync/TRelayboxRun.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

const char* const Usage =
    "usage: relaybox\n"
    "  the card synchroniser: starts the navigation program from the card, waits\n"
    "  for it, then backs the card up, archives it, exchanges data with a USB stick\n"
    "  and unmounts the card, printing each step. The machine is the one its drive\n"
    "  map describes (drives.conf beside the program, or SKYROW_CONFIG).\n"
    "  A failed step is told on standard error, and the last line there names\n"
    "  every failed step and every step of the full pass that did not run. After\n"
    "  a failed step that stops the run, it waits for Enter in its window;\n"
    "  without a display it goes on with the next step, as Enter would, but never\n"
    "  starts the navigation program again. New job data from the stick replaces\n"
    "  the card's only after a complete backup and archive, all six job folders\n"
    "  or none.\n"
    "  A close of its window interrupts the run: during the navigation program it\n"
    "  ends at once, the program going on and the card left mounted; otherwise\n"
    "  the step that runs ends, the steps left are skipped and the card is\n"
    "  unmounted.\n"
    "  Exit status: 0 every step succeeded; 1 a step failed or did not run, or the\n"
    "  window was closed (the backup may be incomplete); 2 an unknown option or\n"
    "  SKYROW_SHORTCUTS value (nothing was started); 3 a new launcher was\n"
    "  installed and takes over (run relaybox again after it).\n";

// Why the program cannot run as it was asked to, or "" when it can. It takes
// no arguments, and a mistyped option must not run the pass that ends with
// the card unmounted; a shortcut list the engine would refuse at its first use
// must not stop the run halfway, after the navigation program started.
std::string RefusedStart(int argc, char** argv) {
    if (argc > 1) {
        const std::string argument = argv[1];
        return (argument.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") +
               argument;
    }
    return TQLMEngine::RefusedEnvironment();
}

// One line of the run on standard output or standard error.
void PrintTo(std::FILE* stream, const std::string& line) {
    const std::string text = Cp1252ToUtf8(line);
    std::fprintf(stream, "relaybox: %s\n", text.c_str());
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    if (const std::string refused = RefusedStart(argc, argv); !refused.empty()) {
        std::fprintf(stderr, "relaybox: %s\n%s", refused.c_str(), Usage);
        return TRelayboxRun::kRefusedStart;
    }
    TCrashReporter::Install();
    // The database engine is up before any part of the synchroniser can use it:
    // its sessions and built-in databases, the local cursors its tables open
    // through, and the SQL layer that its filters, searches, foreign-key checks
    // and queries call up into.
    TQLMEngine::Instance();
    RegisterLocalTableCursors();
    RegisterSQLEngine();
    TGuiHost::Start();
    auto cardSync = std::make_unique<TDataModuleCardSync>(nullptr);
    auto form = std::make_unique<TFormMain>(nullptr);
    int status = TRelayboxRun::kAllStepsDone;
    {
        TRelayboxRun run(
            *form, TGuiHost::Windowed(), [](const std::string& line) { PrintTo(stdout, line); },
            [](const std::string& line) { PrintTo(stderr, line); });
        form->Show();
        const auto shots = ScreenshotsFromConfig("relaybox");
        if (shots) {
            // The last pictures show every step done, whenever the timer last fired.
            form->OnStepsDone = [&shots] { shots->TakeRound(); };
        }
        status = run.Run();
        form->OnStepsDone = nullptr;
    }
    form.reset();
    cardSync.reset();
    return status;
}
