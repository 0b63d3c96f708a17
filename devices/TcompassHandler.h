#pragma once

#include "core/TTimeWindow.h"
#include "devices/TComm.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The compass on a serial port. Two instruments are supported: the old
// compass, woken by a sequence of letters at 1200 baud, sends 4-byte frames
// whose bytes carry the tags 0 to 3 in their high nibbles and the heading's
// hex digits in their low nibbles; the raw-data compass ("New Compass", 9600
// baud) sends 17-character lines with the magnetometer's X, Y and Z as four
// hex digits each, from which the heading is computed. The handler starts
// with the old compass; the cockpit switches to the raw-data compass when the
// old one stays silent for 6 s (CheckOldCompassSilent, SetUsingOldCompass).
//
// The port has no receive thread: the cockpit's serial tick calls PollCompass,
// which reads as if 50 characters had arrived. Port failures never raise.
// Main thread only; the waits of Activate and the switch process messages.
class TcompassHandler : public TComponent {
public:
    static constexpr int32_t SilenceMs = 6000;
    static constexpr int32_t PollCount = 50;
    static constexpr int32_t OldBufferSize = 256;
    static constexpr int32_t RawBufferSize = 1024; // 1023 usable
    static constexpr double Declination = 18.0;

    explicit TcompassHandler(TComponent* owner);

    // Opens the port for the old compass and wakes it; false when the port
    // does not open.
    bool Activate();
    // Switches from the old compass to the raw-data compass (false); every
    // other call does nothing. When the port does not reopen at 9600 baud the
    // old compass stays selected.
    void SetUsingOldCompass(bool value);
    // Once, after 6 s with the old compass: true when it never sent a frame.
    bool CheckOldCompassSilent();
    // Reads and decodes what arrived; true when a new heading was decoded.
    bool PollCompass();

    // The heading H(a, b) of a vector, in degrees from the b axis towards the
    // a axis, 0 <= H < 360; H(0, 0) = 0.
    static double VectorAngle(double a, double b);

    bool UsingOldCompass() const { return FUsingOldCompass; }
    bool CompassFailed() const { return FCompassFailed; }
    int32_t SampleCount() const { return FSampleCount; }
    int64_t LastRawSampleTime() const { return FLastRawSample; }
    TComm& Comm() { return FComm; }

    // Published settings and readings.
    int32_t Port = 4;
    bool UsingRawData = false;
    int32_t LastTimeCompassRead = -1; // program milliseconds of the last old-compass frame
    int32_t CompassHeading = 0;
    float CompassOffset = 0;
    // Hard-iron offsets taken off the raw magnetometer values.
    int32_t HardIronX = 0;
    int32_t HardIronY = 0;
    int32_t HardIronZ = 0;

private:
    enum class TReceiver { Old, Raw };

    void Receive(int32_t count);
    void ReceiveOld(int32_t count);
    void ReceiveRaw(int32_t count);
    void RestartPort();
    bool ReadIntoRing(int32_t count);
    void DecodeOldFrame();
    void ParseSampleLine(std::string_view line);
    void CountSample();
    void WriteCommand(const char* text, int64_t waitMs);
    void Wait(int64_t ms, bool pump);
    static int64_t ProgramMs();

    TComm FComm;
    TReceiver Receiver = TReceiver::Old;
    int64_t StartMs;
    int64_t FLastRawSample = 0;
    std::vector<char> Buffer;
    int32_t WritePos = 0;
    bool FCompassFailed = false;
    bool FUsingOldCompass = true;
    bool SilenceChecked = false;
    bool NewHeading = false;
    int32_t FSampleCount = 0;
    int64_t SampleWindowEnd = 0;
};
