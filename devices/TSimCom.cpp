/*
 * A link to a simulated receiver. The constructor presets the quality fields that RMC never
 * carries, CreateDecoders binds the RMC fields once, and StartReceiver queues a placeholder
 * command whose acknowledge is the first RMC sentence.
 */
#include "devices/TSimCom.h"

TSimCom::TSimCom(TComponent* owner) : TGeneralCom(owner) {
    SetPort(1);
    SetBaudRate(br38400);
    FinalBaudRate = br38400;
    // RMC has no DOP, deviation or satellite fields, so these fixed values stand in for every fix.
    Position.Hdop = Position.Vdop = Position.Pdop = 1.0f;
    Position.LatitudeSD = Position.LongitudeSD = 1.0f;
    Position.HeightSD = 1.0;
    Position.GpsSatellites = 8;
    Position.SolutionStatus = 0;
    Position.Undulation = 0;
    Position.Latency = 0;
    Position.Quality = 2;
    RmcRecord.SpeedKnots = 0;
    RmcRecord.Track = 0;
}

void TSimCom::CreateDecoders() {
    if (Nmea != nullptr) {
        return; // decoders and their bindings live as long as the link
    }
    Nmea = AddDecoder(std::make_unique<TNMEADecoding>());
    Nmea->PositionTarget = PositionRecord;
    Nmea->GgaRecord = &GgaRecord;
    Nmea->RmcRecord = &RmcRecord;
    // The status field lets a void sentence (receiver without fix) be told apart.
    Nmea->BindField(nmRMC, &RmcRecord.Status, mfChar, 2);
    Nmea->BindField(nmRMC, &RmcRecord.Latitude, mfDouble, 3);
    Nmea->BindField(nmRMC, &RmcRecord.NorthSouth, mfChar, 4);
    Nmea->BindField(nmRMC, &RmcRecord.Longitude, mfDouble, 5);
    Nmea->BindField(nmRMC, &RmcRecord.EastWest, mfChar, 6);
    Nmea->BindField(nmRMC, &RmcRecord.SpeedKnots, mfSingle, 7);
    Nmea->BindField(nmRMC, &RmcRecord.Track, mfSingle, 8);
}

void TSimCom::StartReceiver() {
    CreateDecoders();
    // Clearing first keeps an earlier start request from waiting ahead of this one on a restart.
    ClearCommands();
    TPortCommand start;
    start.Decoder = Nmea;
    start.AckMessage = nmRMC;
    start.ReplyTimeOut = StartTimeOut;
    // With two tries of 1,000 ms, about two seconds without an RMC pass before OnNotResponding.
    start.OnTimeOut = [this](int32_t messageIndex) { ReportNotResponding(messageIndex); };
    start.Tries = 2;
    start.Text = StartRequest;
    QueueCommandRecord(start);
}

// The message index is not used; only the event is fired.
void TSimCom::ReportNotResponding(int32_t) {
    if (OnNotResponding) {
        OnNotResponding(this);
    }
}
