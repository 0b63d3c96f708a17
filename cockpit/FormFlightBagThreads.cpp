// The four pacing threads of the cockpit, the handlers they run in the main
// thread, and the bookkeeping of which threads are alive.

#include "cockpit/CockpitErrors.h"
#include "cockpit/TAppIdleThread.h"
#include "cockpit/TButtonLoader.h"
#include "cockpit/TComThread.h"
#include "cockpit/TExtrapThread.h"
#include "cockpit/TFormFlight_Bag.h"
#include "cockpit/TInstrumentThread.h"
#include "core/ReRaise.h"
#include "core/TCoordConvert.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TFlowCom.h"
#include "display/TNavInstruments.h"
#include "platform/app/TApplication.h"

#include <cmath>
#include <numbers>

namespace {
bool AppTerminating() {
    return Application != nullptr && Application->Terminated();
}

// The unit vector of a direction in degrees clockwise from north.
TDirectionVector DirectionOf(float degrees) {
    float angle = 90.0f - degrees;
    if (angle < 0)
        angle += 360.0f;
    const double radians = angle * std::numbers::pi / 180.0;
    return {std::cos(radians), std::sin(radians), 0};
}
} // namespace

// Marks the idle thread live in LiveObjects before it is created, so ThreadTerminated has a bit to
// clear even if the thread ends at once. The ResumeMask bit is set only after Begin, so
// ResumeThreads will restart this thread. Each tick calls ApplicationIdle with a fresh done flag
// and drops what it returns.
void TFormFlight_Bag::CreateIdleThread() {
    TSkyrowGlobals& g = Globals();
    g.LiveObjects |= loIdleThread;
    AppIdleThread = std::make_unique<TAppIdleThread>(
        [this] {
            bool done = false;
            ApplicationIdle(nullptr, done);
        },
        [this](TObject* sender, const std::exception& e) { fApplicationException(sender, e); });
    AppIdleThread->OnTerminate = [this](TObject* sender) { ThreadTerminated(sender); };
    AppIdleThread->Begin();
    g.ResumeMask |= loIdleThread;
}

// Follows the same order as the idle thread: the live bit is set first, then the thread is created
// and begun, then its resume bit is set. Each tick runs fCheckCallTimerCode.
void TFormFlight_Bag::CreateComThread() {
    TSkyrowGlobals& g = Globals();
    g.LiveObjects |= loComThread;
    ComThread = std::make_unique<TComThread>(
        [this] { fCheckCallTimerCode(); },
        [this](TObject* sender, const std::exception& e) { fApplicationException(sender, e); });
    ComThread->OnTerminate = [this](TObject* sender) { ThreadTerminated(sender); };
    ComThread->Begin();
    g.ResumeMask |= loComThread;
}

// Both threads get their live bits and share one error handler, fExtrapThreadException. Neither is
// begun here and neither is added to ResumeMask, so ResumeThreads skips them unless that mask
// gains their bits elsewhere.
void TFormFlight_Bag::CreateExtrapAndInstrumentThreads() {
    TSkyrowGlobals& g = Globals();
    auto onError = [this](TObject* sender, const std::exception& e) {
        fExtrapThreadException(sender, e);
    };
    g.LiveObjects |= loExtrapThread;
    ExtrapThread = std::make_unique<TExtrapThread>([this] { fExtrapolateProc(); }, onError);
    ExtrapThread->OnTerminate = [this](TObject* sender) { ThreadTerminated(sender); };
    g.LiveObjects |= loInstrumentThread;
    InstrumentThread = std::make_unique<TInstrumentThread>([this] { fRunInstruments(); }, onError);
    InstrumentThread->OnTerminate = [this](TObject* sender) { ThreadTerminated(sender); };
}

void TFormFlight_Bag::fCheckCallTimerCode() {
    if (AppTerminating() || Destroying)
        return;
    // A link may process messages inside its poll (its waits pump them), so
    // the cycle can run in there; it must not free a link meanwhile.
    ++PollDepth;
    // Decrements PollDepth on every way out of this method, including the rethrow from the catch,
    // so the count stays balanced.
    struct TLeave {
        uint8_t& Depth;
        ~TLeave() { --Depth; }
    } leave{PollDepth};
    try {
        // IdentLink takes precedence: ReceiverLink is polled only when there is no IdentLink.
        if (IdentLink)
            IdentLink->Poll();
        else if (ReceiverLink)
            ReceiverLink->Poll();
        if (FlowControllerOn && FlowLink != nullptr)
            FlowLink->Poll();
        // The lasers are read only for a line bar or swath panel, which the
        // instrument manager never creates.
        PollCompass();
    } catch (...) {
        // Any exception, including one not derived from std::exception, is raised again with the
        // method name as context.
        ReRaise<EMainFormError>("fCheckCallTimerCode");
    }
}

void TFormFlight_Bag::fExtrapolateProc() {
    if (AppTerminating() || Destroying || Instruments == nullptr)
        return;
    try {
        TCoordConvert& converter = *Instruments->Converter;
        // Without a GPS clock no new extrapolation is made, and the stale test below reads
        // whatever state the converter already holds.
        if (TGPSClock* clock = Globals().GPSClock)
            converter.Extrapolate(clock->GetGPSNow());
        // The distance counting for a line bar belongs here; this program has none.
        if (converter.ExtrapolationStale)
            return;
        Instruments->SetTrackVector(DirectionOf(converter.ExtrapolatedTrack.Heading));
        Instruments->SetHeadingVector(DirectionOf(converter.CorrectedCompassHeading));
    } catch (...) {
        ReRaise<EMainFormError>("fExtrapolateProc");
    }
}

void TFormFlight_Bag::fRunInstruments() {
    // InstrumentsBusy stops a nested run. The poll called below may pump messages and start the
    // cycle again before this one ends.
    if (AppTerminating() || Destroying || InstrumentsBusy != 0)
        return;
    InstrumentsBusy = 1;
    // Resets the busy flag on every exit after it was set, including the early return for a
    // missing converter and the rethrow.
    struct TRelease {
        uint8_t& Busy;
        ~TRelease() { Busy = 0; }
    } release{InstrumentsBusy};
    if (Instruments == nullptr || Instruments->Converter == nullptr)
        return;
    try {
        // Links are polled and the job hook runs only when neither status flag is set and JobState
        // is 1 or 2. The panels tick in every case.
        if ((StatusFlags & (sfNoPosition | sfNotSending)) == 0) {
            const uint8_t jobState = Globals().JobState;
            if (jobState == 1 || jobState == 2) {
                fCheckCallTimerCode();
                Instruments->JobUpdateHook();
            }
        }
        Instruments->update(TNavInstruments::TickPanels);
    } catch (...) {
        ReRaise<EMainFormError>("fRunInstruments");
    }
}

// Maps the ending object to its LiveObjects bit. Identity tests come before the type tests, and a
// sender that matches nothing clears no bit. For the three pacing threads, the error handler is
// detached only when the sender is the thread the form currently owns.
void TFormFlight_Bag::ThreadTerminated(TObject* Sender) {
    TSkyrowGlobals& g = Globals();
    auto clear = [&g](uint16_t bit) { g.LiveObjects &= static_cast<uint16_t>(~bit); };
    if (Sender == nullptr)
        return;
    if (Sender == MainRawHandler.get() || Sender == StoreBeingFreed) {
        clear(loRawFileCheck);
    } else if (Sender == BackupRawHandler.get()) {
        clear(loBackupRawFileCheck);
    } else if (dynamic_cast<TAppIdleThread*>(Sender) != nullptr) {
        clear(loIdleThread);
    } else if (Sender == g.GPSClock) {
        clear(loClockSynchThread);
    } else if (auto* thread = dynamic_cast<TExtrapThread*>(Sender)) {
        clear(loExtrapThread);
        if (thread == ExtrapThread.get())
            thread->SetErrorHandler(nullptr);
    } else if (auto* thread = dynamic_cast<TComThread*>(Sender)) {
        clear(loComThread);
        if (thread == ComThread.get())
            thread->SetErrorHandler(nullptr);
    } else if (auto* thread = dynamic_cast<TInstrumentThread*>(Sender)) {
        clear(loInstrumentThread);
        if (thread == InstrumentThread.get())
            thread->SetErrorHandler(nullptr);
    } else if (ButtonLoader != nullptr && Sender == ButtonLoader.get()) {
        clear(loPortThread);
    }
}

// Accepts one bit at a time. A combined mask, or any bit without a case, gives nullptr.
TThread* TFormFlight_Bag::ThreadOfBit(uint16_t bit) const {
    switch (bit) {
    case loInstrumentThread:
        return InstrumentThread.get();
    case loExtrapThread:
        return ExtrapThread.get();
    case loIdleThread:
        return AppIdleThread.get();
    case loComThread:
        return ComThread.get();
    case loPortThread:
        return ButtonLoader != nullptr ? ButtonLoader->PortThread() : nullptr;
    default:
        return nullptr;
    }
}

void TFormFlight_Bag::SuspendThreads(uint16_t mask) {
    // Doubles the bit on each pass, from loInstrumentThread up to loPortThread. Bits in between
    // that ThreadOfBit does not know give nullptr and are skipped.
    for (uint16_t bit = loInstrumentThread; bit <= loPortThread; bit <<= 1) {
        TThread* thread = ThreadOfBit(bit);
        if ((mask & bit) != 0 && thread != nullptr && !thread->Suspended())
            thread->Suspend();
    }
}

void TFormFlight_Bag::ResumeThreads() {
    const uint16_t resumable = Globals().ResumeMask;
    for (uint16_t bit = loInstrumentThread; bit <= loPortThread; bit <<= 1) {
        TThread* thread = ThreadOfBit(bit);
        // Restarts only threads that have their bit in ResumeMask and are currently suspended.
        // Pacing threads restart through Begin; other threads restart through Start.
        if ((resumable & bit) == 0 || thread == nullptr || !thread->Suspended())
            continue;
        if (auto* pacing = dynamic_cast<TPacingThread*>(thread))
            pacing->Begin();
        else
            thread->Start();
    }
}

void TFormFlight_Bag::EndThreads() {
    // Ends the threads in a fixed order (instrument, extrapolation, com, idle) and waits for each
    // one before ending the next. Missing threads are skipped, and the thread objects are not
    // released.
    for (TPacingThread* thread : {static_cast<TPacingThread*>(InstrumentThread.get()),
                                  static_cast<TPacingThread*>(ExtrapThread.get()),
                                  static_cast<TPacingThread*>(ComThread.get()),
                                  static_cast<TPacingThread*>(AppIdleThread.get())}) {
        if (thread != nullptr)
            thread->EndAndWait();
    }
}
