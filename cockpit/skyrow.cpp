// The navigation program: the cockpit's GPS guidance on the small screen.
//
// The program runs in the machine its drive map describes (drives.conf beside
// the program, or SKYROW_CONFIG / SKYROW_DRIVES); its folder must lie on one of
// those drives. SIGTERM and SIGINT ask the navigation form to close, as the
// window system's close does: the cockpit then walks its close sequence.
//
// With the marker yokesim.exe beside the program it runs in simulator mode:
// the simulator window flies an aircraft with the joystick JOY1 (or JOY2) of
// the drive map, a device or a scripted timeline file, and its NovAtel logs
// stand in for the receiver.
#include "Static/TWinIo.h"
#include "cockpit/SimulatorMainForm.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/ScreenshotsFromConfig.h"
#include "core/TDMBag.h"
#include "core/TDataModuleAg.h"
#include "core/TDataModuleReccy.h"
#include "core/TSkyrowGlobals.h"
#include "display/PointNavIcons.h"
#include "platform/app/TApplication.h"
#include "platform/gui/TGuiHost.h"
#include "platform/gui/TScreen.h"
#include "platform/os/TCrashReporter.h"
#include "platform/rtl/CodePage.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <string_view>
#include <thread>

namespace {

const char* const Usage =
    "usage: skyrow\n"
    "  the cockpit's navigation program. It runs in the machine its drive map\n"
    "  describes (drives.conf beside the program, or the file SKYROW_CONFIG names;\n"
    "  SKYROW_DRIVES overrides the drives) and must lie on one of its drives.\n"
    "  With yokesim.exe beside it, it runs in simulator mode, flown with the\n"
    "  joystick JOY1 of the drive map (a device or a scripted timeline).\n"
    "  SIGTERM or SIGINT close it in order.\n";

sigset_t CloseSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    return set;
}

// Turns SIGTERM and SIGINT into close requests of the form, in the main
// thread (a scripted flight so cut short says where its pilot waited);
// SIGUSR1 ends the watch. main blocks the signals before any thread
// starts, so only this thread takes them.
class TCloseSignals {
public:
    explicit TCloseSignals(TFormFlight_Bag& form) {
        Watcher = std::thread([&form] {
            const sigset_t waited = CloseSignals();
            for (;;) {
                int signal = 0;
                if (sigwait(&waited, &signal) != 0 || signal == SIGUSR1)
                    return;
                Application->Post([&form] {
                    form.ReportScriptedFlightCut();
                    form.Close();
                });
                Application->Wake();
            }
        });
    }
    ~TCloseSignals() {
        pthread_kill(Watcher.native_handle(), SIGUSR1);
        Watcher.join();
    }
    TCloseSignals(const TCloseSignals&) = delete;
    TCloseSignals& operator=(const TCloseSignals&) = delete;

private:
    std::thread Watcher;
};

void Fail(const std::exception& e) {
    const std::string text = Cp1252ToUtf8(e.what());
    std::fprintf(stderr, "skyrow: %s\n", text.c_str());
    TCrashReporter::ReportException(e, "skyrow");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    const sigset_t closeSignals = CloseSignals();
    pthread_sigmask(SIG_BLOCK, &closeSignals, nullptr);
    TCrashReporter::Install();
    TGuiHost::Start();
    Application->Title = "Kestrix Ag Simulator";
    RegisterPointNavIcons();
    LoadWinIo();
    int result = 0;
    {
        TDataModuleAg jobData(nullptr);
        TDataModuleReccy reccyData(nullptr);
        TDMBag bagData(nullptr);
        // The simulator window is the main window; the navigation form frees
        // it outside simulator mode and then is the only window.
        auto simulator = std::make_unique<TFormMain>(nullptr);
        auto form = std::make_unique<TFormFlight_Bag>(nullptr);
        form->DataModuleAg = &jobData;
        form->DataModuleReccy = &reccyData;
        form->DMBag = &bagData;
        simulator->LinkToCockpit(*form);
        Screen().SetMainForm(simulator.get());
        form->SimulatorWindow = std::move(simulator);
        TCloseSignals signals(*form);
        try {
            form->FormCreate();
            if (form->SimulatorWindow == nullptr)
                Screen().SetMainForm(form.get());
            const auto shots = ScreenshotsFromConfig("skyrow");
            Application->Run();
        } catch (const std::exception& e) {
            Fail(e);
            result = 1;
        }
        Screen().SetMainForm(nullptr);
        form.reset();
    }
    UnloadWinIo();
    return result != 0 ? result : Globals().ExitStatus;
}
