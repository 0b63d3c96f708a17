/*
 * Drives a serial compass from the main thread. Activate opens the port at 1200 baud for the old
 * compass, and SetUsingOldCompass(false) reopens it at 9600 baud for the raw-data compass.
 * PollCompass routes each poll through Receive to one of two receivers that share Buffer. The old
 * receiver uses it as a 256-byte ring indexed by WritePos and decodes the newest frame. The raw
 * receiver keeps NUL-terminated text and parses each complete line. Both leave the result in
 * CompassHeading and set NewHeading, which PollCompass clears first and then returns.
 */
#include "devices/TcompassHandler.h"

#include "core/Diagnostics.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/os/TClock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Layout of a raw sample line: the X, Y and Z digits start at offsets 1, 7 and 13; the characters
// between them are not checked.
constexpr int32_t SampleLineLength = 17;
constexpr int64_t SampleWindowMs = 1000;

double Degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

uint8_t HighNibble(char c) {
    return static_cast<uint8_t>(static_cast<uint8_t>(c) >> 4);
}

uint8_t LowNibble(char c) {
    return static_cast<uint8_t>(static_cast<uint8_t>(c) & 0x0F);
}

// Four hex digits as a signed 16-bit value; EConvertError on other text.
int32_t SignedHex16(std::string_view digits) {
    // The "$" prefix makes StrToInt read hex, and values above 0x7FFF wrap negative, so "FFFE"
    // gives 65534 and then -2.
    int32_t value = StrToInt("$" + std::string(digits));
    return value > 0x7FFF ? value - 0x10000 : value;
}

} // namespace

// StartMs is taken here, so the 6 s silence check counts from construction, not from Activate.
TcompassHandler::TcompassHandler(TComponent* owner)
    : TComponent(owner), FComm(this), StartMs(ProgramMs()),
      Buffer(static_cast<size_t>(OldBufferSize), '\0') {}

int64_t TcompassHandler::ProgramMs() {
    TGPSClock* clock = Globals().GPSClock;
    return clock != nullptr ? clock->GetMilliseconds() - clock->StartMs
                            : TClock::Current().Milliseconds();
}

void TcompassHandler::Wait(int64_t ms, bool pump) {
    if (TGPSClock* clock = Globals().GPSClock)
        clock->Delay(ms, pump);
    else
        TClock::Current().Sleep(ms);
}

// ---------------------------------------------------------------- set-up

bool TcompassHandler::Activate() {
    FComm.SetBaudRate(br1200);
    FComm.SetFlowControl(fcNone);
    Receiver = TReceiver::Old;
    FComm.SetPort(static_cast<uint8_t>(Port));
    FComm.OpenPort(true);
    if (!FComm.IsOpened)
        return false;
    DebugMessage(Format("Compass is activated on comport %d", Port));
    Wait(1000, false);
    // The old compass wakes on this letter sequence, one byte at a time.
    static constexpr char Wake[] = "AIEBLNGH";
    // One second after the first letter and 100 ms after each later one, so the eight letters take
    // 1.7 s of waiting.
    for (size_t i = 0; i < std::strlen(Wake); ++i) {
        FComm.Write(&Wake[i], 1);
        Wait(i == 0 ? 1000 : 100, true);
    }
    return FComm.IsOpened;
}

void TcompassHandler::SetUsingOldCompass(bool value) {
    if (!FUsingOldCompass || value)
        return;
    FComm.Close();
    FComm.SetBaudRate(br9600);
    FComm.OpenPort(true);
    if (!FComm.IsOpened)
        return;
    FComm.PurgeIn();
    FComm.PurgeOut();
    Wait(500, true);
    // The old compass is given up only after the 9600-baud port has opened. The buffer is then
    // refilled with 1024 NULs, so ReceiveRaw starts from empty text.
    FUsingOldCompass = false;
    Buffer.assign(static_cast<size_t>(RawBufferSize), '\0');
    WritePos = 0;
    Receiver = TReceiver::Raw;
    WriteCommand("x", 300);
    WriteCommand("7", 200);
    WriteCommand("a", 200);
    WriteCommand("s", 200);
}

void TcompassHandler::WriteCommand(const char* text, int64_t waitMs) {
    const std::string line = std::string(text) + "\r\n";
    FComm.Write(line.data(), static_cast<int32_t>(line.size()));
    Wait(waitMs, true);
}

// SilenceChecked is set only once 6 s have passed, so earlier calls leave the single check unused.
bool TcompassHandler::CheckOldCompassSilent() {
    if (SilenceChecked || !FUsingOldCompass)
        return false;
    if (ProgramMs() - StartMs <= SilenceMs)
        return false;
    SilenceChecked = true;
    return LastTimeCompassRead == -1;
}

// ---------------------------------------------------------------- reception

bool TcompassHandler::PollCompass() {
    NewHeading = false;
    if (!FCompassFailed)
        Receive(PollCount);
    return NewHeading;
}

void TcompassHandler::Receive(int32_t count) {
    if (Receiver == TReceiver::Old)
        ReceiveOld(count);
    else
        ReceiveRaw(count);
}

void TcompassHandler::RestartPort() {
    DebugMessage("Trying to restart compass");
    FComm.Close();
    FComm.OpenPort(true);
    FCompassFailed = !FComm.IsOpened;
    FComm.PurgeIn();
    FComm.PurgeOut();
}

// Splits a read at the ring's end and returns true when any byte arrived. Example: WritePos 250
// and count 50 read 6 bytes, wrap WritePos to 0, then ask for 44.
bool TcompassHandler::ReadIntoRing(int32_t count) {
    int32_t left = count;
    while (left > 0) {
        const int32_t room = std::min(left, OldBufferSize - WritePos);
        const int32_t got = FComm.Read(Buffer.data() + WritePos, room);
        if (got <= 0)
            return left < count;
        WritePos = (WritePos + got) % OldBufferSize;
        left -= got;
        if (got < room)
            break; // the port holds no more
    }
    return left < count;
}

void TcompassHandler::ReceiveOld(int32_t count) {
    // A request for a whole ring or more is taken as a fault, and the port is restarted instead.
    if (count >= OldBufferSize) {
        RestartPort();
        return;
    }
    // With UsingRawData the bytes still enter the ring, but no frame is decoded.
    if (!ReadIntoRing(count) || UsingRawData)
        return;
    DecodeOldFrame();
}

void TcompassHandler::DecodeOldFrame() {
    auto at = [this](int32_t back) {
        // at(1) is the byte written last; the double modulo keeps negative offsets inside the
        // ring.
        return Buffer[((WritePos - back) % OldBufferSize + OldBufferSize) % OldBufferSize];
    };
    // The tag-3 byte is one of the last three written; the tags 2, 1 and 0 precede it.
    for (int32_t back = 1; back <= 3; ++back) {
        if (HighNibble(at(back)) != 3)
            continue;
        const char tag2 = at(back + 1);
        const char tag1 = at(back + 2);
        const char tag0 = at(back + 3);
        if (HighNibble(tag2) != 2 || HighNibble(tag1) != 1 || HighNibble(tag0) != 0)
            return;
        // The tag-0 byte's low nibble is unused; low nibbles 1, 2 and 3 in tags 1, 2 and 3 give
        // 0x123 = 291.
        CompassHeading = LowNibble(tag1) * 256 + LowNibble(tag2) * 16 + LowNibble(at(back));
        LastTimeCompassRead = static_cast<int32_t>(ProgramMs());
        NewHeading = true;
        return;
    }
}

void TcompassHandler::ReceiveRaw(int32_t count) {
    if (count == 0)
        return;
    try {
        auto held = static_cast<int32_t>(std::strlen(Buffer.data()));
        const int32_t usable = RawBufferSize - 1;
        // When the room left is under count or 100, everything held is dropped: held 950 leaves
        // 73, so the text restarts empty.
        if (usable - held < std::max(count, 100)) {
            held = 0;
            Buffer[0] = '\0';
        }
        if (FComm.IsOpened) {
            const int32_t got = std::max(FComm.Read(Buffer.data() + held, usable - held), 0);
            // A NUL from the line would hide what follows it: it is dropped.
            char* end = std::remove(Buffer.data() + held, Buffer.data() + held + got, '\0');
            *end = '\0';
        }
        const std::string_view text(Buffer.data());
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r' && text[i] != '\n')
                continue;
            // Pieces of 10 or fewer characters, such as the empty one between CR and LF, are
            // skipped.
            if (i - start > 10)
                ParseSampleLine(text.substr(start, i - start));
            start = i + 1;
        }
        // What follows the last line end is an unfinished line: it waits for the rest.
        const size_t rest = text.size() - start;
        std::memmove(Buffer.data(), Buffer.data() + start, rest);
        Buffer[rest] = '\0';
    } catch (const std::exception& e) {
        DebugMessage(std::string("Exception Tokenizing in Compass: ") + e.what());
        Buffer[0] = '\0';
    }
}

// Counts samples in 1 s windows. A sample at or after the window's end restarts the count at 1 and
// opens a new window.
void TcompassHandler::CountSample() {
    const int64_t now = ProgramMs();
    if (now >= SampleWindowEnd) {
        FSampleCount = 0;
        SampleWindowEnd = now + SampleWindowMs;
    }
    ++FSampleCount;
}

void TcompassHandler::ParseSampleLine(std::string_view line) {
    if (line.size() != SampleLineLength)
        return;
    try {
        // A line whose digits fail to parse throws before CountSample, so it is neither counted
        // nor turned into a heading.
        const int32_t x = SignedHex16(line.substr(1, 4)) - HardIronX;
        const int32_t y = SignedHex16(line.substr(7, 4)) - HardIronY;
        // Z must be readable for the sample to count, though the heading does not use it.
        [[maybe_unused]] const int32_t z = SignedHex16(line.substr(13, 4)) - HardIronZ;
        CountSample();
        FLastRawSample = ProgramMs();
        // The value is rounded, then wrapped once into 0 to 359: an angle of 350.4 with no offset
        // becomes 368.4, then 368, then 8.
        double heading = std::nearbyint(VectorAngle(x, y) - CompassOffset + Declination);
        if (heading < 0)
            heading += 360;
        if (heading >= 360)
            heading -= 360;
        CompassHeading = static_cast<int32_t>(heading);
        NewHeading = true;
    } catch (const std::exception& e) {
        DebugMessage(e.what());
    }
}

// Taking the atan of the smaller component over the larger avoids division by zero. Examples: (1,
// 1) gives 90 - 45 = 45; (0, -5) gives 0 + 180; (-3, 0) gives 90 + 180 = 270.
double TcompassHandler::VectorAngle(double a, double b) {
    if (a == 0 && b == 0)
        return 0;
    double h;
    if (std::fabs(a) < std::fabs(b)) {
        h = Degrees(std::atan(a / b));
        if (b < 0)
            h += 180;
    } else {
        h = 90 - Degrees(std::atan(b / a));
        if (a < 0)
            h += 180;
    }
    if (h < 0)
        h += 360;
    if (h >= 360)
        h -= 360;
    return h;
}
