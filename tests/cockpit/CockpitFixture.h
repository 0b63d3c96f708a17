#pragma once

#include "cockpit/TAppIdleThread.h"
#include "cockpit/TComLinkControl.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TInstrumentThread.h"
#include "core/ErrorLog.h"
#include "core/TGPSClock.h"
#include "core/TMasterTimer.h"
#include "devices/ReceiverClasses.h"
#include "tests/core/CoreFixture.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A device link whose port opens and closes on command.
class TStandInLink : public TLinkControl {
public:
    explicit TStandInLink(bool open, bool* freed = nullptr) : Open(open), Freed(freed) {}
    ~TStandInLink() override {
        if (Freed != nullptr)
            *Freed = true;
    }
    bool PortIsOpen() const override { return Open; }
    void ClosePort() override {
        Open = false;
        ++Closes;
    }
    void ReopenPort() override {
        Open = true;
        ++Reopens;
    }
    void Poll() override {
        ++Polls;
        if (OnPoll)
            OnPoll();
    }

    bool Open;
    bool* Freed;
    int Closes = 0;
    int Reopens = 0;
    int Polls = 0;
    std::function<void()> OnPoll;
};

// A raw-data store whose file-check thread ends when told to stop (or never).
class TStandInRawStore : public TRawStoreControl {
public:
    TStandInRawStore(TFormFlight_Bag& form, uint16_t liveBit, bool threadEnds)
        : Form(form), LiveBit(liveBit), ThreadEnds(threadEnds) {}
    ~TStandInRawStore() override {
        // The main store's file-check thread ends with the store.
        if (ThreadEnds && LiveBit == TFormFlight_Bag::loRawFileCheck)
            Globals().LiveObjects &= static_cast<uint16_t>(~LiveBit);
    }
    void PostRawDataToJobs(TDateTime gpsNow, bool skipIndexing, bool verify) override {
        Posts.push_back({gpsNow, skipIndexing, verify});
    }
    void StopFileCheckThread() override {
        ++Stops;
        if (ThreadEnds)
            Application->Post([this] { Form.ThreadTerminated(this); });
    }

    struct TPost {
        TDateTime GpsNow;
        bool SkipIndexing;
        bool Verify;
    };
    TFormFlight_Bag& Form;
    uint16_t LiveBit;
    bool ThreadEnds;
    std::vector<TPost> Posts;
    int Stops = 0;
};

// The navigation form with its clock and master timer on a test machine.
class CockpitTest : public CoreTest {
protected:
    CockpitTest() {
        globals->GPSClock = gps.get();
        globals->MasterTimer = timer.get();
        globals->DebugHook = [](const std::string& text) { AppendErrorLog(text); };
        globals->ShowMessageHook = [this](std::string_view format,
                                          const std::vector<TVarRec>& args) {
            Shown.push_back(FormatArgs(format, args));
        };
        gps->OnSynchThreadTerminate = [this](TObject* sender) { form->ThreadTerminated(sender); };
    }

    ~CockpitTest() override {
        form.reset();
        globals->MasterTimer = nullptr;
        globals->GPSClock = nullptr;
    }

    // Moves virtual time in 10 ms steps, serving the pacing threads' calls after
    // each step, until `done` or `ms` have passed.
    //
    // A thread started or resumed since the last step takes its first deadline
    // from the clock whenever it gets to run; time moves only once it waits, so
    // its ticks fall at the same virtual times however the threads are scheduled.
    void Drive(
        int64_t ms, const std::function<bool()>& done = [] { return false; }) {
        Settle();
        for (int64_t t = 0; t < ms && !done(); t += 10) {
            clock.Advance(10);
            Settle();
        }
    }

    // Serves synchronized calls until every running pacing thread has done its
    // tick and waits for a later one.
    void Settle() {
        using namespace std::chrono;
        const auto giveUp = steady_clock::now() + seconds(5);
        while (steady_clock::now() < giveUp) {
            app.ProcessMessages();
            if (AllWaiting())
                return;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "the threads did not settle";
    }

    // Serves the main thread's messages until `done` (for real, briefly).
    void ServeUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            app.ProcessMessages();
            std::this_thread::yield();
        }
        ASSERT_TRUE(done());
    }

    // A receiver link of `kind` with no port, started and with its start-up
    // commands cleared, as the form's receiver.
    TGeneralCom& UseReceiver(TReceiverClass kind) {
        auto link = CreateReceiverLink(kind, nullptr);
        TGeneralCom& com = *link;
        com.StartReceiver();
        com.ClearCommands();
        form->ReceiverLink = std::make_shared<TComLinkControl>(std::move(link));
        return com;
    }

    bool AllWaiting() const {
        const int64_t now = clock.Milliseconds();
        for (TPacingThread* t : {static_cast<TPacingThread*>(form->AppIdleThread.get()),
                                 static_cast<TPacingThread*>(form->ComThread.get()),
                                 static_cast<TPacingThread*>(form->ExtrapThread.get()),
                                 static_cast<TPacingThread*>(form->InstrumentThread.get())})
            if (t != nullptr && t->HasStarted() && !t->Suspended() && !t->Finished() &&
                !t->WaitingBeyond(now))
                return false;
        return true;
    }

    size_t RunningThreads() const {
        size_t running = 0;
        for (TThread* t : {static_cast<TThread*>(form->AppIdleThread.get()),
                           static_cast<TThread*>(form->ComThread.get()),
                           static_cast<TThread*>(form->ExtrapThread.get()),
                           static_cast<TThread*>(form->InstrumentThread.get())})
            if (t != nullptr && !t->Suspended() && !t->Finished())
                ++running;
        return running;
    }

    std::unique_ptr<TGPSClock> gps = std::make_unique<TGPSClock>();
    std::unique_ptr<TMasterTimer> timer = std::make_unique<TMasterTimer>(nullptr, *gps);
    std::unique_ptr<TFormFlight_Bag> form = std::make_unique<TFormFlight_Bag>(nullptr);
    std::vector<std::string> Shown;
};
