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

#include <cstdio>
#include <memory>
#include <string_view>

namespace {

const char* const Usage =
    "usage: relaybox\n"
    "  the card synchroniser: starts the navigation program from the card, waits\n"
    "  for it, then backs the card up, archives it, exchanges data with a USB stick\n"
    "  and unmounts the card, printing each step. The machine is the one its drive\n"
    "  map describes (drives.conf beside the program, or SKYROW_CONFIG).\n";

// The run's record on standard output, one line per step and outside action.
void PrintLine(const std::string& line) {
    const std::string text = Cp1252ToUtf8(line);
    std::printf("relaybox: %s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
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
    // A step that fails with an exception is reported and the run waits for the
    // Enter key, as after any step that stops the run.
    Application->OnException = [](TObject*, const Exception& e) {
        PrintLine("error: " + e.Message());
        TCrashReporter::ReportException(e, "relaybox");
    };
    auto cardSync = std::make_unique<TDataModuleCardSync>(nullptr);
    auto form = std::make_unique<TFormMain>(nullptr);
    form->OnStepLog = PrintLine;
    form->Show();
    const auto shots = ScreenshotsFromConfig("relaybox");
    if (shots) {
        // The last pictures show every step done, whenever the timer last fired.
        form->OnStepsDone = [&shots] { shots->TakeRound(); };
    }
    Application->Run();
    form.reset();
    cardSync.reset();
    return 0;
}
