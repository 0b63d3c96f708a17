#pragma once

#include "core/TLinkControl.h"
#include "core/TRawStoreControl.h"
#include "core/TTimeWindow.h"
#include "platform/gui/TForm.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class TAppIdleThread;
class TLabel;
class TComThread;
class TExtrapThread;
class TInstrumentThread;
class TNavInstruments;
class TPacingThread;

// The navigation form: the cockpit's main object. It is built in themes, one
// source file each:
//   FormFlightBagCycle.cpp       the 100 ms idle cycle and its state machine
//   FormFlightBagStatus.cpp      status flags and their enunciation
//   FormFlightBagThreads.cpp     the pacing threads, their handlers and live bits
//   FormFlightBagExceptions.cpp  the exception handlers
// Later themes (start-up chain, receiver links, fix intake, pad, lists, panels)
// add their own files and fields here.
//
// Threads: every handler here runs in the main thread (the pacing threads only
// keep time). ReceiverEvents is raised from any thread and consumed by the cycle.
class TFormFlight_Bag : public TForm {
public:
    // CycleState values.
    enum : uint8_t {
        csStarting = 1,
        csRunning = 2,
        csQuitPending = 3,
        csClosing = 4,
        csChannelConfig = 5, // never entered
        csClosingPorts = 6,
        csClosingRawTables = 7,
        csStoppingThreads = 8,
        csReadyToEnd = 9,
        csStartupFinished = 10,
        csWaitingForThreads = 11,
    };
    // LiveObjects and ResumeMask bits.
    enum : uint16_t {
        loInstrumentThread = 0x01,
        loExtrapThread = 0x02,
        loIdleThread = 0x04,
        loComThread = 0x08,
        loPortThread = 0x10,
        loClockSynchThread = 0x20,
        loRawFileCheck = 0x80,
        loBackupRawFileCheck = 0x100,
    };
    // StatusFlags bits.
    enum : uint16_t {
        sfNoPosition = 0x001,
        sfWaitingForDate = 0x002,
        sfResettingReceiver = 0x004,
        sfFixIntakeError = 0x008,
        sfNotSending = 0x010,
        sfMarkingBaseline = 0x020,
        sfMarkingBaselineAgain = 0x040,
        sfSprayingBaseline = 0x080,
        sfMarkingLastBaselinePt = 0x100,
        sfExtrapolationStale = 0x200,
    };
    // ReceiverEvents bits.
    enum : uint8_t {
        reNotResponding = 0x01,
        reFailedToOpen = 0x02,
        reGPSMessage = 0x04,
        reFirstValidTime = 0x08,
        reReceived = 0x10,
        reValidPosition = 0x40,
    };
    // ReceiverTiming entries: the start, then the ms from it to each first event.
    enum {
        rtStart = 0,
        rtNotResponding,
        rtReceived,
        rtFirstGPSMessage,
        rtFailedToOpen,
        rtValidPosition,
        rtGPSTypeMessage,
        rtValidTime,
        rtCount = 9,
    };

    explicit TFormFlight_Bag(TComponent* owner);
    ~TFormFlight_Bag() override;

    // --- the idle cycle (FormFlightBagCycle.cpp)
    void ApplicationIdle(TObject* Sender, bool& Done);
    void CheckMasterTimer();
    void AppIdle(TObject* Sender, bool& Done);
    void RestartReceiverLink();
    void CloseRawTables();
    void InitFormState();

    // --- status flags (FormFlightBagStatus.cpp)
    void SetBaselineMode(uint8_t mode);
    // The text the enunciation label shows for the flags; the baseline texts
    // end with the given distance.
    static std::string EnunciationText(uint16_t flags, const std::string& distance);
    void UpdateStatusDisplay();

    // --- pacing threads (FormFlightBagThreads.cpp)
    void CreateIdleThread();
    void CreateComThread();
    void CreateExtrapAndInstrumentThreads();
    void fCheckCallTimerCode();
    void fExtrapolateProc();
    void fRunInstruments();
    void ThreadTerminated(TObject* Sender);
    void SuspendThreads(uint16_t mask);
    void ResumeThreads();

    // --- exception handlers (FormFlightBagExceptions.cpp)
    void fApplicationException(TObject* Sender, const std::exception& E);
    void fApplicationSilentException(TObject* Sender, const std::exception& E);
    void fExtrapThreadException(TObject* Sender, const std::exception& E);

    // --- state
    uint16_t StatusFlags = 0;
    uint16_t ShownStatusFlags = 0;
    std::atomic<uint8_t> ReceiverEvents{0};
    std::array<int64_t, rtCount> ReceiverTiming{};
    std::array<bool, rtCount> ReceiverTimingWritten{};
    uint8_t BaselineMode = 0;
    bool JobErrorPending = false;
    // Renewed by every fix (1500 ms); the receiver counts as silent once it passed.
    TTimeWindow NoFixDeadline{};
    TTimeWindow CloseWaitWindow{};
    // Status labels: the enunciation text, the lost-lock label and the labels
    // that follow single status bits.
    TLabel* LabelEnunciation = nullptr;
    TLabel* LabelSynch = nullptr;
    TLabel* LabelBadCondition = nullptr;
    TLabel* LabelExtrapStopped = nullptr;
    TLabel* LabelExtrapStalled = nullptr;
    TLabel* LabelMinStressOn = nullptr;
    TLabel* LabelSignal = nullptr;
    // The six choice texts of the choice panel, translated at start-up.
    std::array<std::string, 6> ChoiceTexts;

    // Links and stores the close sequence shuts down. A receiver link being
    // replaced waits in DisposedLink (it may be the same object as ReceiverLink).
    std::shared_ptr<TLinkControl> IdentLink;
    std::shared_ptr<TLinkControl> ReceiverLink;
    std::shared_ptr<TLinkControl> DisposedLink;
    std::unique_ptr<TRawStoreControl> MainRawHandler;
    std::unique_ptr<TRawStoreControl> BackupRawHandler;

    std::unique_ptr<TAppIdleThread> AppIdleThread;
    std::unique_ptr<TComThread> ComThread;
    std::unique_ptr<TExtrapThread> ExtrapThread;
    std::unique_ptr<TInstrumentThread> InstrumentThread;
    // The guidance instruments; the extrapolation and instrument ticks do
    // nothing while there are none.
    std::unique_ptr<TNavInstruments> Instruments;

private:
    void HandleReceiverEvents();
    void NoteReceiverTiming(int entry, const char* text);
    void RunStateStep();
    void StepRunning();
    void StepClosingPorts();
    void StepStoppingThreads();
    void ServeJobError();
    void FollowClockLock();
    TPacingThread* ThreadOfBit(uint16_t bit) const;
    void EndThreads();
    TLabel* MakeLabel(const char* name, const char* caption, int left, int top, int width);

    uint8_t IdleBusy = 0;
    uint8_t InstrumentsBusy = 0;
    bool Destroying = false;
};
