#pragma once

#include "devices/TAshtechDecoding.h"
#include "devices/TGeneralCom.h"
#include "devices/TNMEADecoding.h"
#include "devices/TZdaDate.h"

#include <string>

// Drives an Ashtech receiver with "$PASHS" set and "$PASHQ" query commands, each
// acknowledged by "$PASHR,ACK" or refused by "$PASHR,NAK". The link starts at
// 9,600 baud, moves the receiver's port A and the PC port to 38,400, switches
// the receiver's NMEA outputs off, sets its position mode, RTCM input and output
// rate, turns the position message on and then asks for ZDA (the date) and GGA
// every few seconds.
class TAshtecCom : public TGeneralCom {
public:
    static constexpr TBaudRate OperatingRate = br38400;
    static constexpr int64_t ZdaQueryMs = 5000;
    static constexpr int64_t GgaQueryMs = 2000;

    explicit TAshtecCom(TComponent* owner);

    void CreateDecoders() override;
    void StartReceiver() override;
    bool Poll() override;

    // "$PASHS,SPD,A,n" for the rate; empty for one the receiver does not take.
    static std::string GetSpeedCommand(TBaudRate rate);

    TAshtechDecoding* Decoder() const { return Ashtech; }
    TNMEADecoding* NmeaDecoder() const { return Nmea; }

    TZdaDate ZdaDate;
    TAshtechPosTexts PosTexts;
    bool LoggingStarted = false;
    // The receiver refused a command; given the command's text.
    TCommandReplyEvent OnNack;
    // Acknowledge of the set-up commands and the GGA query.
    TCommandAckEvent OnCommandAck;

private:
    void ConfigureAtFinalRate();
    void ConfigureAtCurrentRate(const std::string& refusedCommand);
    void QueueSetUp();
    void PopFallback();
    void ConfigureOutput();
    TPortCommand SetUpCommand(const char* text);
    void Nack(const std::string& text);
    void QueueQueries();

    TAshtechDecoding* Ashtech = nullptr;
    TNMEADecoding* Nmea = nullptr;
    int32_t AnswerScratch = 0;
    // Each link queries its own receiver; an unset window counts as passed.
    TTimeWindow ZdaQueryWindow{};
    TTimeWindow GgaQueryWindow{};
};
