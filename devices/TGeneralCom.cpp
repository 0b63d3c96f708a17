/*
 * Implements the shared serial link. Each poll reads port or external text into a NUL-terminated
 * line buffer, splits it on CR/LF, offers long-enough lines to every decoder and records each
 * identification as a reply. It then services the command queue, which matches those replies,
 * deadlines and retries against the head command. The file also holds port open, purge and reopen,
 * a timed information capture that leaves text unsplit in the buffer, and the fitter feed that
 * picks key points. Busy guards ReceiveText against re-entry.
 */
#include "devices/TGeneralCom.h"

#include "core/Diagnostics.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TFitterStuff.h"
#include "devices/TNMEADecoding.h"
#include "devices/TZdaDate.h"
#include "platform/os/TClock.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstring>

// LineTokens is bound to LineBuffer's storage, so its tokens point into the buffer itself.
TGeneralCom::TGeneralCom(TComponent* owner) : TCustomComm(owner), LineTokens(LineBuffer.data()) {
    LineTokens.SetSeparators("\r\n");
    // Reserved once, so sending a command or copying a line for several decoders seldom
    // reallocates.
    SendBuffer.reserve(BufferSize);
    DecodeScratch.reserve(BufferSize);
    OnError = [this](TObject* sender, int32_t errors, const std::string& text) {
        HandlePortError(sender, errors, text);
    };
    // Polled mode is the default: Poll reads the port itself and OnRxChar stays unset.
    SetEventDriven(false);
}

TGeneralCom::~TGeneralCom() = default;

TGPSClock& TGeneralCom::Clock() {
    TGPSClock* clock = Globals().GPSClock;
    if (clock == nullptr) {
        // Inside Poll this exception is swallowed by its catch-all, so a missing clock silently
        // stops command servicing.
        throw Exception("The receiver link needs the GPS clock, which does not exist");
    }
    return *clock;
}

bool TGeneralCom::ReceiverTakesRate(TBaudRate rate) {
    switch (rate) {
    case br9600:
    case br19200:
    case br38400:
    case br57600:
    case br115200:
        return true;
    default:
        return false;
    }
}

void TGeneralCom::Fire(const TNotifyEvent& event) {
    if (event)
        event(this);
}

void TGeneralCom::ReportNotResponding(int32_t) {
    Fire(OnNotResponding);
}

TNMEADecoding* TGeneralCom::AddZdaDecoder(TZdaDate& date) {
    TNMEADecoding* nmea = AddDecoder(std::make_unique<TNMEADecoding>());
    nmea->PositionTarget = &Position;
    nmea->DateTarget = &date.Date;
    nmea->ZdaRecord = &date.Fields;
    TNmeaZdaRecord& z = date.Fields;
    nmea->BindField(nmZDA, nmea->TimeText, mfText, 1, TNMEADecoding::TimeTextWidth);
    nmea->BindField(nmZDA, &z.Day, mfInteger, 2);
    nmea->BindField(nmZDA, &z.Month, mfInteger, 3);
    nmea->BindField(nmZDA, &z.Year, mfInteger, 4);
    nmea->BindField(nmZDA, &z.ZoneHours, mfInteger, 5);
    nmea->BindField(nmZDA, &z.ZoneMinutes, mfInteger, 6);
    return nmea;
}

int64_t TGeneralCom::ProgramMs() const {
    TGPSClock* clock = Globals().GPSClock;
    // Milliseconds since the GPS clock's start, or raw system milliseconds when there is no GPS
    // clock; used only in debug messages.
    return clock != nullptr ? clock->GetMilliseconds() - clock->StartMs
                            : TClock::Current().Milliseconds();
}

// --- set-up

void TGeneralCom::ResetReceiver() {
    // Only the two times and the solution status are cleared; the other position fields keep their
    // values.
    Position.PositionTime = 0;
    Position.VelocityTime = 0;
    Position.SolutionStatus = 0;
}

void TGeneralCom::SetEventDriven(bool on) {
    EventDriven = on;
    if (on) {
        OnRxChar = [this](TObject* sender, uint16_t count) { ReceiveText(sender, count); };
    } else {
        OnRxChar = nullptr;
    }
}

// --- commands

void TGeneralCom::QueueCommand(const std::string& text, int32_t replyTimeOut,
                               int32_t delayAfterSend) {
    TPortCommand command;
    command.ReplyTimeOut = replyTimeOut;
    command.DelayAfterSend = delayAfterSend;
    command.Text = text;
    QueueCommandRecord(command);
}

void TGeneralCom::QueueCommandRecord(const TPortCommand& command) {
    // The stored copy is always marked unsent and cut to 255 characters, whatever the caller
    // passed.
    Commands.push_back(command);
    Commands.back().Sent = false;
    if (Commands.back().Text.size() > 255) {
        Commands.back().Text.resize(255);
    }
}

void TGeneralCom::ClearCommands() {
    Commands.clear();
    // Pending replies are not dropped here; the next ServiceCommands discards them because the
    // queue is empty or its head is unsent.
    Current = false;
}

void TGeneralCom::ServiceCommands() {
    if (Commands.empty()) {
        Replies.clear();
        Current = false;
        return;
    }
    Current = true;
    if (!Commands.front().Sent) {
        Replies.clear(); // replies that came before the command was written do not count
    }
    // Replies are checked in arrival order against the head only; unmatched ones are dropped one
    // at a time. A match sets Current false, which ends the loop.
    while (!Replies.empty() && Current) {
        const TPortReply reply = Replies.front();
        const TPortCommand& head = Commands.front();
        // A null decoder never matches, so a command without a Decoder can finish only by time-out
        // or by having ReplyTimeOut <= 0.
        const bool ours = reply.Decoder != nullptr && reply.Decoder == head.Decoder;
        if (ours && reply.MessageIndex == head.AckMessage) {
            // Taken off the queue before its callback runs, which may queue
            // or clear commands itself.
            TPortCommand done = std::move(Commands.front());
            Commands.pop_front();
            Current = false;
            Replies.clear();
            if (done.OnAck) {
                done.OnAck(reply.MessageIndex);
            }
        } else if (ours && reply.MessageIndex == head.ReplyMessage) {
            TPortCommand done = std::move(Commands.front());
            Commands.pop_front();
            Current = false;
            Replies.clear();
            if (done.OnReply) {
                // The reply callback receives the command's own text, not the reply.
                done.OnReply(done.Text);
            }
        } else {
            Replies.pop_front();
        }
    }
    // Writes the head if it is still unsent, whether it is a new head after a match or the first
    // service of a queued one.
    SendNextCommand();
    // Deadline handling applies only to a written head that is still current. With Tries 2, the
    // first expiry rewrites the command (Tries 1) and the second drops it and calls OnTimeOut.
    // With Tries 1, the first expiry drops it.
    if (Current && !Clock().IsInWindow(Commands.front().Deadline)) {
        TPortCommand& head = Commands.front();
        head.Tries -= 1;
        if (head.Tries >= 1) {
            head.Sent = false;
            SendNextCommand();
        } else {
            TPortCommand done = std::move(head);
            Commands.pop_front();
            Current = false;
            if (done.OnTimeOut) {
                // OnTimeOut is given the acknowledge index the command waited for.
                done.OnTimeOut(done.AckMessage);
            }
        }
    }
}

void TGeneralCom::SendNextCommand() {
    if (Commands.empty()) {
        Current = false;
        return;
    }
    Current = true;
    TPortCommand& head = Commands.front();
    if (head.Sent) {
        return;
    }
    // Every command goes out as its text plus CR LF; an empty text sends only the line end.
    SendBuffer.assign(head.Text);
    SendBuffer.append("\r\n");
    const int32_t length = static_cast<int32_t>(SendBuffer.size());
    const int32_t written = Write(SendBuffer.data(), length);
    // A short write is only logged, and the command still counts as written.
    if (written >= 0 && written < length) {
        DebugMessage(Format("Command written only in part (%d of %d bytes): %.200s", written,
                            length, head.Text));
    }
    if (OnPassThrough) {
        OnPassThrough(SendBuffer.c_str());
    }
    CommandWritten = true;
    // The pause comes before the deadline is set, so the reply time-out counts from after the
    // delay.
    if (head.DelayAfterSend > 0) {
        Clock().Delay(head.DelayAfterSend, false);
    }
    // The pass-through handler or the delay may have changed the queue.
    if (Commands.empty() || &Commands.front() != &head) {
        return;
    }
    head.Sent = true;
    // For example, QueueCommand(text, 0) is written and removed within the same call.
    if (head.ReplyTimeOut <= 0) {
        Commands.pop_front(); // nothing to wait for
        Current = false;
    } else {
        head.Deadline = Clock().MakeTimeWindow(head.ReplyTimeOut);
    }
}

// --- port

bool TGeneralCom::OpenPortAndPurge() {
    if (Globals().SimulatorMode) {
        return true;
    }
    DebugMessage(Format("Opening Port %D at: %d Milliseconds", Port(), ProgramMs()));
    OpenPort(true);
    // OnOpenFailed fires only for a real open attempt; in simulator mode the function returns
    // earlier.
    if (!IsOpened) {
        DebugMessage(Format("Port fails to Open at: %d Milliseconds", ProgramMs()));
        if (OnOpenFailed) {
            OnOpenFailed(this);
        }
        return false;
    }
    DebugMessage(Format("Purging IN at: %d Milliseconds", ProgramMs()));
    PurgeIn();
    DebugMessage(Format("Purging OUT at: %d Milliseconds", ProgramMs()));
    PurgeOut();
    DebugMessage(Format("Purged Buffers at: %d Milliseconds", ProgramMs()));
    return true;
}

void TGeneralCom::ReopenPort() {
    if (Globals().SimulatorMode) {
        return;
    }
    // Unlike OpenPortAndPurge, nothing is reported if the open fails, and any held half line is
    // dropped.
    Close();
    ClearLineBuffer();
    OpenPort(true);
    PurgeIn();
    PurgeOut();
}

void TGeneralCom::HandlePortError(TObject*, int32_t, const std::string&) {
    // Every port error is handled the same way, and its details are ignored. Pending output is
    // dropped, the port is closed, reopened with its purges, and input is purged once more.
    PurgeOut();
    Close();
    OpenPortAndPurge();
    PurgeIn();
}

// --- reception

bool TGeneralCom::Poll() {
    bool result = false;
    try {
        if (!EventDriven) {
            // Reset so the result reflects only this poll's read. The count of 1024 makes
            // ReceiveText keep at least 1024 bytes free.
            BytesRead = 0;
            ReceiveText(this, 1024);
            result = BytesRead > 0;
        }
        ServiceCommands();
    } catch (...) {
        // A bad line or a failing handler never stops the serial tick.
    }
    return result;
}

int32_t TGeneralCom::HeldLength() const {
    return static_cast<int32_t>(std::strlen(LineBuffer.data()));
}

void TGeneralCom::ReceiveText(TObject*, uint16_t count) {
    if (Busy) {
        // A nested call is counted and ignored; its text stays in the port for the next read.
        ++ReentryCount;
        return;
    }
    Busy = true;
    try {
        if (count != 0) {
            // Example: with 8000 bytes held, free space is 8192 − 1 − 8000 = 191, which is less
            // than 1024. The held text is dropped, leaving 8191 bytes free.
            const int32_t needed = std::max<int32_t>(count, 100);
            int32_t freeSpace = BufferSize - 1 - HeldLength();
            if (freeSpace < needed) {
                ClearLineBuffer(); // an overrun: decoding resumes at the next whole line
                freeSpace = BufferSize - 1;
            }
            TakeText(freeSpace);
            // In capture mode the text only accumulates in the buffer until TakeCapturedText
            // collects it.
            if (!FCaptureMode) {
                SplitLines();
            }
        }
    } catch (const std::exception& e) {
        // Only std::exception is caught here; any other exception reaches Poll's catch-all.
        DebugMessage(std::string("Exception Tokenizing: ") + e.what());
        ClearLineBuffer();
    }
    Busy = false;
}

void TGeneralCom::TakeText(int32_t freeSpace) {
    const int32_t held = HeldLength();
    char* end = LineBuffer.data() + held;
    int32_t taken = 0;
    // External text is consumed from the front of the string, at most freeSpace bytes per call.
    // The port is read only when no external buffer is set.
    if (ExternalInput != nullptr) {
        taken = static_cast<int32_t>(
            std::min<std::size_t>(ExternalInput->size(), static_cast<std::size_t>(freeSpace)));
        std::memcpy(end, ExternalInput->data(), static_cast<std::size_t>(taken));
        ExternalInput->erase(0, static_cast<std::size_t>(taken));
    } else if (IsOpened) {
        // A negative Read result counts as zero bytes.
        taken = std::max<int32_t>(Read(end, freeSpace), 0);
    }
    BytesRead = taken;
    if (DiscardInput) {
        *end = '\0'; // read and thrown away
        return;
    }
    if (taken > 0) {
        // The buffer is NUL-terminated text: a NUL byte from the line (binary
        // receiver output, noise) would hide everything behind it, so it is
        // dropped here.
        char* stop = std::remove(end, end + taken, '\0');
        *stop = '\0';
    }
}

void TGeneralCom::SplitLines() {
    LineTokens.Reset();
    LineTokens.SplitAll = false;
    LineTokens.LongPieceLimit = MinimumLineLength - 1;
    LineTokens.Tokenize();
    if (LineTokens.LongPieceCount == 0) {
        // When nothing qualifies, the return skips dispatch and the later buffer handling.
        return; // nothing long enough yet: the text stays for the next poll
    }
    const int32_t held = HeldLength();
    const char last = held > 0 ? LineBuffer[static_cast<std::size_t>(held - 1)] : '\0';
    // Decides, after dispatch, whether the final piece is complete or must be kept for the next
    // read.
    const bool endedWithLineEnd = last == '\r' || last == '\n';
    if (OnLinesReceived) {
        OnLinesReceived(this);
    }
    char* line = nullptr;
    while (LineTokens.NextToken(line)) {
        // Pieces of 10 characters or fewer are skipped without notice.
        if (static_cast<int32_t>(std::strlen(line)) >= MinimumLineLength) {
            if (OnPassThrough) {
                OnPassThrough(line);
            }
            DispatchLine(line);
        }
    }
    KeepUnfinishedLine(endedWithLineEnd);
}

void TGeneralCom::KeepUnfinishedLine(bool endedWithLineEnd) {
    // If the text ended on a line end, every piece was complete and the buffer is emptied.
    // Otherwise the final piece moves to the front to be joined by the next read; the loop above
    // also offered it to decoders if it was long enough.
    if (endedWithLineEnd || LineTokens.PieceCount() == 0) {
        ClearLineBuffer();
        return;
    }
    const char* rest = LineTokens.GetToken(LineTokens.PieceCount() - 1);
    const std::size_t length =
        std::min<std::size_t>(std::strlen(rest), static_cast<std::size_t>(BufferSize - 1));
    // memmove is needed because the piece lies inside the same buffer.
    std::memmove(LineBuffer.data(), rest, length);
    LineBuffer[length] = '\0';
}

bool TGeneralCom::DispatchLine(char* line) {
    bool identified = false;
    const bool several = FDecoders.size() > 1;
    for (std::size_t i = 0; i < FDecoders.size(); ++i) {
        TMsgDecoding& decoder = *FDecoders[i];
        if (!decoder.IdentifyMessage(line)) {
            continue;
        }
        identified = true;
        if (several) {
            // Decoding cuts the line in place; each decoder gets it whole.
            DecodeScratch.assign(line);
            decoder.DecodeMessage(DecodeScratch.data());
        } else {
            decoder.DecodeMessage(line);
        }
        // Each identifying decoder adds its own reply, so a line two decoders recognise yields two
        // replies.
        Replies.push_back(TPortReply{decoder.CurrentMessageIndex(), &decoder});
    }
    return identified;
}

// --- information capture

void TGeneralCom::SetCaptureMode(bool on) {
    FCaptureMode = on;
    if (on) {
        // Entering capture starts from an empty buffer and purged port buffers; leaving it changes
        // nothing else.
        ClearLineBuffer();
        PurgeIn();
        PurgeOut();
    }
}

void TGeneralCom::DrainPort() {
    if (!IsOpened) {
        return;
    }
    char scratch[1000];
    // Reads until the port returns no more bytes.
    while (Read(scratch, sizeof scratch) > 0) {
        // Stale text before the query is thrown away.
    }
}

void TGeneralCom::StartInfoCapture() {
    // A call during a running capture changes nothing. The order is: start the window, drain stale
    // input, clear and purge, then let the subclass queue its queries.
    if (CaptureActive) {
        return;
    }
    CaptureDone = false;
    CaptureWindow = Clock().MakeTimeWindow(CaptureMs);
    DrainPort();
    SetCaptureMode(true);
    BeginInfoQuery();
    CaptureActive = true;
}

bool TGeneralCom::CheckInfoCaptureDone() {
    if (CaptureActive && !Clock().IsInWindow(CaptureWindow)) {
        CaptureActive = false;
        CaptureDone = true;
        SetCaptureMode(false);
        EndInfoQuery();
    }
    // Completion is reported once: the flag is returned and cleared in one step, so later calls
    // give false until the next capture ends.
    return std::exchange(CaptureDone, false);
}

std::string TGeneralCom::TakeCapturedText() {
    // The subclass header is put in front of everything that accumulated during the capture.
    std::string text = GetInfoHeader() + LineBuffer.data();
    ClearLineBuffer();
    return text;
}

// --- fitter

bool TGeneralCom::FeedFitter() {
    if (PositionRecord->Latitude < -90) {
        return false; // no position yet
    }
    if (FFitterSet == nullptr) {
        FFitterSet = std::make_unique<TFitterStuff>(this);
        // Link settings replace the fitter defaults only when their MinimumDeltaTime is positive,
        // which the field's default is not.
        if (FitterSettings.MinimumDeltaTime > 0) {
            FFitterSet->Settings = FitterSettings;
        }
    }
    if (!FFitterSet->Initialised()) {
        // Scales are set once, from the latitude of the first valid position; later latitude
        // changes do not rescale.
        FFitterSet->InitFitters(PositionRecord->Latitude);
    }
    FFitterSet->AddSample(*PositionRecord, FitFired, FitReset);
    TGPSClock& clock = Clock();
    // Forced fire: with no window yet, or 15 s after the last key point, the sample counts as
    // fired whatever the fitter said. For example, after a key point at 0 s, a sample at 5 s fires
    // only if the fitter fires, but one at 16 s always does.
    if (!ForceWindowSet || !clock.IsInWindow(ForceWindow)) {
        FitFired = true;
    }
    if (!FitFired && !FitReset) {
        return false;
    }
    // Any fire or reset restarts the 15 s window.
    ForceWindow = clock.MakeTimeWindow(ForceFireMs);
    ForceWindowSet = true;
    return true;
}
