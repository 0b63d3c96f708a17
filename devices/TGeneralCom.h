#pragma once

#include "devices/FitterTypes.h"
#include "devices/TCustomComm.h"
#include "devices/TMsgDecoding.h"
#include "devices/TPortCommand.h"
#include "devices/TReceiverPosition.h"
#include "devices/TTokenList.h"

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class TFitterStuff;
class TGPSClock;
class TNMEADecoding;
struct TZdaDate;

using TPassThroughEvent = std::function<void(const char* Text)>;

// The line-oriented device link every receiver link derives from. Each poll
// reads what the port (or an external text buffer) holds into an 8 KB line
// buffer, cuts it into CR/LF lines, offers every line of more than 10
// characters to the link's decoders and services the command queue: one
// command at a time is written and holds the queue until its acknowledge or
// reply message arrives or its time-out passes (with retries). Decoders fill the
// link's TReceiverPosition; FeedFitter turns positions into key points.
//
// Everything runs in the main thread from the 50 ms serial tick; Poll never
// raises. Times come from the program's GPS clock (Globals().GPSClock).
class TGeneralCom : public TCustomComm {
public:
    static constexpr int32_t BufferSize = 8192;
    static constexpr int32_t MinimumLineLength = 11; // shorter lines are dropped
    static constexpr int32_t ForceFireMs = 15000;
    static constexpr int32_t CaptureMs = 3500;

    explicit TGeneralCom(TComponent* owner);
    ~TGeneralCom() override;

    // --- set-up (subclasses)
    virtual void CreateDecoders() = 0;
    virtual void StartReceiver() = 0;
    virtual void ResetReceiver();
    virtual void SetPositionRecord(TReceiverPosition* record) { PositionRecord = record; }
    void SetEventDriven(bool on);

    // --- commands
    // A plain command: no decoder, no acknowledge, one try; it holds the queue
    // for `replyTimeOut` ms after it is written.
    void QueueCommand(const std::string& text, int32_t replyTimeOut, int32_t delayAfterSend = 0);
    void QueueCommandRecord(const TPortCommand& command);
    // Empties the queue without calling the pending command's callbacks.
    void ClearCommands();
    std::size_t CommandCount() const { return Commands.size(); }
    const TPortCommand* CurrentCommand() const { return Current ? &Commands.front() : nullptr; }

    // --- port
    // In simulator mode true without touching a port; else opens and purges.
    bool OpenPortAndPurge();
    void ReopenPort();
    void HandlePortError(TObject* sender, int32_t errors, const std::string& text);

    // --- reception
    // Reads, decodes and services the command queue; true when bytes were read.
    virtual bool Poll();
    void ReceiveText(TObject* sender, uint16_t count);
    // Offers one line to every decoder; true when any identified it.
    virtual bool DispatchLine(char* line);

    // --- information capture
    void SetCaptureMode(bool on);
    void StartInfoCapture();
    bool CheckInfoCaptureDone();
    std::string TakeCapturedText();
    virtual void BeginInfoQuery() {}
    virtual void EndInfoQuery() {}
    virtual std::string GetInfoHeader() { return {}; }

    // --- fitter
    // True when the position is a new key point (or 15 s passed since the last).
    bool FeedFitter();
    TFitterStuff* FitterSet() const { return FFitterSet.get(); }

    // --- state others read and set
    const std::vector<std::unique_ptr<TMsgDecoding>>& Decoders() const { return FDecoders; }
    std::string HeldText() const { return std::string(LineBuffer.data()); }
    int32_t BytesRead = 0;
    int32_t ReentryCount = 0;
    bool CommandWritten = false;
    bool CaptureMode() const { return FCaptureMode; }
    bool CaptureActive = false;
    bool FitFired = false;
    bool FitReset = false;

    TReceiverPosition Position{};
    uint8_t* QualityPtr = &Position.Quality;
    TReceiverPosition* PositionRecord = &Position;
    TBaudRate FinalBaudRate = br9600;
    bool ReceiverOnCom1 = true;

    // Public fields the cockpit sets.
    std::string* ExternalInput = nullptr; // read instead of the port when set
    TNotifyEvent OnOpenFailed;
    TNotifyEvent OnNotResponding;
    TNotifyEvent OnLinesReceived;
    TNotifyEvent OnInitialized;
    TPassThroughEvent OnPassThrough;
    bool WaasSet1 = false;
    bool WaasSet2 = false;
    bool SatDiffDisabled = false;
    TFitterSettings FitterSettings{0, 0, 0, 0, 0, 0, 0}; // first value 0: none given

protected:
    // Takes ownership of a decoder; decoders see each line in the order added.
    template <class T>
    T* AddDecoder(std::unique_ptr<T> decoder) {
        T* raw = decoder.get();
        decoder->PositionDestination = &Position;
        decoder->QualityDestination = QualityPtr;
        FDecoders.push_back(std::move(decoder));
        return raw;
    }
    static TGPSClock& Clock();
    // Whether the receivers' own ports are set to the rate: 9,600, 19,200,
    // 38,400, 57,600 or 115,200 baud.
    static bool ReceiverTakesRate(TBaudRate rate);
    // Raises the event, when set, with the link as its sender.
    void Fire(const TNotifyEvent& event);
    // A command that went unanswered: OnNotResponding.
    void ReportNotResponding(int32_t messageIndex);
    // Adds the NMEA decoder that keeps the ZDA sentence's date (and time of
    // day, which tells which day a fix near midnight belongs to) in `date`,
    // and fills the link's position from NMEA fixes.
    TNMEADecoding* AddZdaDecoder(TZdaDate& date);
    void ServiceCommands();
    void SendNextCommand();

    bool EventDriven = false;

private:
    void TakeText(int32_t freeSpace);
    int32_t HeldLength() const;
    void SplitLines();
    void KeepUnfinishedLine(bool endedWithLineEnd);
    void ClearLineBuffer() { LineBuffer[0] = '\0'; }
    void DrainPort();
    int64_t ProgramMs() const;

    bool Busy = false;
    std::array<char, BufferSize> LineBuffer{};
    std::string SendBuffer;
    std::string DecodeScratch;
    TTokenList LineTokens;
    std::deque<TPortCommand> Commands;
    bool Current = false; // the head command is being serviced
    std::deque<TPortReply> Replies;
    std::vector<std::unique_ptr<TMsgDecoding>> FDecoders;
    std::unique_ptr<TFitterStuff> FFitterSet;
    TTimeWindow ForceWindow{};
    bool ForceWindowSet = false; // unset counts as passed
    bool CaptureDone = false;
    TTimeWindow CaptureWindow{};
    bool FCaptureMode = false;
};
