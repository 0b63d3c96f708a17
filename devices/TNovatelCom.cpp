/*
 * Runs the older NovAtel link. It creates a NovAtel decoder and an NMEA decoder, then binds POSA,
 * VLHA and DOPA tokens to the link's position and fix records. Start-up is a chain of queued
 * commands: unlogall and unfix, then a POSA request whose ack calls SwitchBaudrate. That sends the
 * rate command, whose time-out calls ReconnectAtFinalBaudrate, and the next POSA ack calls
 * ConfigureLogs. InitTimedOut handles start-up requests that go unanswered. Unlike the OEM4 link,
 * the port is not closed and reopened when the rate changes.
 */
#include "devices/TNovatelCom.h"

#include "core/TGPSClock.h"

namespace {

// Reply time-out in milliseconds for commands queued by text alone.
constexpr int32_t PlainTimeOut = 300;

} // namespace

TNovatelCom::TNovatelCom(TComponent* owner) : TGeneralCom(owner) {
    SetPort(1);
    SetBaudRate(br9600);
    FinalBaudRate = br38400;
}

void TNovatelCom::CreateDecoders() {
    if (Novatel != nullptr)
        return; // decoders and their bindings live as long as the link
    Novatel = AddDecoder(std::make_unique<TNovatelDecoding>());
    // Listed after the NovAtel decoder, with nothing bound: the receiver's NMEA
    // output goes to its second port.
    Nmea = AddDecoder(std::make_unique<TNMEADecoding>());
    Novatel->PosaFix = &PosaFix;
    Novatel->VlhaFix = &VlhaFix;
    TReceiverPosition& p = Position;
    // In these logs the week is token 1 and the data fields follow from token 2.
    Novatel->BindField(nvPosA, &PosaFix.Week, mfInteger2, 1);
    Novatel->BindField(nvPosA, &PosaFix.Seconds, mfDouble, 2);
    Novatel->BindField(nvPosA, &p.Latitude, mfDouble, 3);
    Novatel->BindField(nvPosA, &p.Longitude, mfDouble, 4);
    Novatel->BindField(nvPosA, &p.Height, mfSingle, 5);
    Novatel->BindField(nvPosA, &p.LatitudeSD, mfSingle, 8);
    Novatel->BindField(nvPosA, &p.LongitudeSD, mfSingle, 9);
    Novatel->BindField(nvPosA, &p.HeightSD, mfDouble, 10);
    Novatel->BindField(nvPosA, &p.SolutionStatus, mfByte, 11);

    Novatel->BindField(nvVlhA, &VlhaFix.Week, mfInteger2, 1);
    Novatel->BindField(nvVlhA, &VlhaFix.Seconds, mfDouble, 2);
    Novatel->BindField(nvVlhA, &p.Latency, mfSingle, 3);
    Novatel->BindField(nvVlhA, &p.DifferentialAge, mfSingle, 4);
    Novatel->BindField(nvVlhA, &p.HorizontalSpeed, mfSingle, 5);
    Novatel->BindField(nvVlhA, &p.Track, mfSingle, 6);
    Novatel->BindField(nvVlhA, &p.VerticalSpeed, mfSingle, 7);
    Novatel->BindField(nvVlhA, &p.VelocityStatus, mfByte, 9);

    // DOPA supplies only the satellite count, from token 8.
    Novatel->BindField(nvDopA, &p.GpsSatellites, mfInteger, 8);
}

// Builds a request that counts as answered when the given log arrives through Novatel, waiting
// 1,000 ms per try for at most two tries. During start-up a time-out falls back to the final rate;
// afterwards it reports the receiver as not responding.
TPortCommand TNovatelCom::LogRequest(const char* text, uint8_t ack, bool starting) {
    TPortCommand c;
    c.Decoder = Novatel;
    c.AckMessage = ack;
    c.ReplyTimeOut = 1000;
    if (starting)
        c.OnTimeOut = [this](int32_t index) { InitTimedOut(index); };
    else
        c.OnTimeOut = [this](int32_t index) { ReportNotResponding(index); };
    c.Tries = 2;
    c.Text = text;
    return c;
}

void TNovatelCom::StartReceiver() {
    CreateDecoders();
    QueueCommand("unlogall", PlainTimeOut);
    QueueCommand("unfix", PlainTimeOut);
    TPortCommand request = LogRequest(PositionRequest, nvPosA, true);
    // Only start-up requests get an ack handler; the requests queued by ConfigureLogs have none.
    request.OnAck = [this](int32_t index) { SwitchBaudrate(index); };
    QueueCommandRecord(request);
}

// A receiver that already answers at the final rate goes straight to log configuration.
void TNovatelCom::SwitchBaudrate(int32_t index) {
    if (BaudRate() == FinalBaudRate) {
        ConfigureLogs(index);
        return;
    }
    ClearCommands();
    TPortCommand c;
    c.ReplyTimeOut = 1000;
    c.DelayAfterSend = 500;
    // Only OnTimeOut is set, so reconnecting follows the reply wait, which itself comes 500 ms
    // after the send.
    c.OnTimeOut = [this](int32_t) { ReconnectAtFinalBaudrate(); };
    c.Tries = 1;
    c.Text = GetComCommand(FinalBaudRate);
    QueueCommandRecord(c);
}

// The rate changes without closing the port. A true return from the 200 ms delay means the
// application is ending, and no request is queued.
void TNovatelCom::ReconnectAtFinalBaudrate() {
    ClearCommands();
    SetBaudRate(FinalBaudRate);
    if (Clock().Delay(200, true))
        return; // the application is ending
    TPortCommand request = LogRequest(PositionRequest, nvPosA, true);
    request.OnAck = [this](int32_t index) { ConfigureLogs(index); };
    QueueCommandRecord(request);
}

// At 9,600 baud, silence leads to a retry at the final rate; at the final rate it fires
// OnNotResponding. OnNoReply fires either way.
void TNovatelCom::InitTimedOut(int32_t) {
    Fire(OnNoReply);
    if (BaudRate() != FinalBaudRate)
        ReconnectAtFinalBaudrate();
    else
        Fire(OnNotResponding);
}

// The POSA and VLHA requests must see their logs, or ReportNotResponding runs. COM2 is set to
// 9,600 baud with messages off, accepts RTCM, and outputs GGA every 2 s.
void TNovatelCom::ConfigureLogs(int32_t) {
    ClearCommands();
    QueueCommand("unlogAll", PlainTimeOut);
    QueueCommand("unfix", PlainTimeOut);
    QueueCommandRecord(LogRequest(PositionRequest, nvPosA, false));
    QueueCommandRecord(LogRequest("log com1,vlha,ontime,0.1,0", nvVlhA, false));
    QueueCommand("log com1,DOPA,ontime,5,0", PlainTimeOut);
    QueueCommand("log com1,mkpa,onmark", PlainTimeOut);
    QueueCommand("com2 9600,n,8,1,n,off", PlainTimeOut);
    QueueCommand("messages com2,off", PlainTimeOut);
    QueueCommand("accept com2,RTCM", PlainTimeOut);
    QueueCommand("log com2,GPGGA,ontime,2,0", PlainTimeOut);
    QueueCommand("dgpstimeout 300", PlainTimeOut);
}

// ReceiverOnCom1 picks the port; for example com1 at 38,400 gives "com1 38400,n,8,1,n,off". A rate
// the receiver does not take gives an empty string.
std::string TNovatelCom::GetComCommand(TBaudRate rate) const {
    if (!ReceiverTakesRate(rate))
        return {};
    const char* port = ReceiverOnCom1 ? "com1" : "com2";
    return std::string(port) + " " + std::to_string(RateOf(rate)) + ",n,8,1,n,off";
}
