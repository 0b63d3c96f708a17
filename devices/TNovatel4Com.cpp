/*
 * Runs a NovAtel OEM4-generation link: it creates the OEM4 decoder and binds log tokens to the
 * link's position and fix records, then drives start-up as a chain of queued commands. In that
 * chain each best-position request's ack or time-out picks the next step: StartReceiver, then
 * SwitchBaudrate, then FinishAtFinalBaudrate, then FinishInitializing, with InitTimedOut taking
 * every time-out. The remaining methods queue status, beam and channel-configuration commands,
 * read back what the decoder stored, and catch pass-through logs before normal dispatch so their
 * escaped bytes can be restored. CreateDecoders must run before any command refers to Novatel4.
 */
#include "devices/TNovatel4Com.h"

#include "core/Diagnostics.h"
#include "core/TGPSClock.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

#include <cstring>

namespace {

// Reply time-out in milliseconds for commands queued by text alone.
constexpr int32_t PlainTimeOut = 500;

// Indexed by SetOmnistarBeam's argument; an index of 8 or more queues no beam command.
const char* const OmnistarBeams[] = {
    "ASSIGNLBAND omnistar 1530359000 1200", "ASSIGNLBAND omnistar 1534741000 1200",
    "ASSIGNLBAND omnistar 1536782000 1200", "ASSIGNLBAND omnistar 1535137500 1200",
    "ASSIGNLBAND omnistar 1535137500 1200", "ASSIGNLBAND omnistar 1535080000 1200",
    "ASSIGNLBAND omnistar 1535152500 1200", "ASSIGNLBAND omnistar 1558510000 1200",
};

const char* const CdgpsBeams[] = {
    "ASSIGNLBAND cdgps 1547646000 4800",
    "ASSIGNLBAND cdgps 1557897000 4800",
    "ASSIGNLBAND cdgps 1557571000 4800",
    "ASSIGNLBAND cdgps 1547547000 4800",
};

// Value 0-15 of a hexadecimal digit in either case, e.g. 'B' gives 11; -1 tells HandlePassCom to
// leave the escape untouched.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Starts at 9,600 baud on port 1 because the receiver may still be at that rate; FinalBaudRate is
// where start-up ends. Reserving PassComText lets it hold a full pass-through text without
// growing.
TNovatel4Com::TNovatel4Com(TComponent* owner) : TGeneralCom(owner) {
    SetPort(1);
    SetBaudRate(br9600);
    FinalBaudRate = br38400;
    Position.Hdop = 0;
    Position.UtcDateTime = Position.PositionTime = Position.VelocityTime = 0;
    PassComText.reserve(PassComTextSize);
}

void TNovatel4Com::CreateDecoders() {
    if (Novatel4 != nullptr)
        return; // decoders and their bindings live as long as the link
    // AddDecoder takes ownership of the decoder; the raw pointer it returns is kept for commands,
    // dispatch and the bindings below.
    TNovatel4Decoding* d = AddDecoder(std::make_unique<TNovatel4Decoding>());
    Novatel4 = d;
    // DeliverMessage reads these records after a log's fields are stored, to turn week and seconds
    // into times.
    d->BestPosFix = &BestPosFix;
    d->BestVelFix = &BestVelFix;
    d->InsFix = &InsFix;
    d->LBandExpiry = &LBandExpiry;
    TReceiverPosition& p = Position;

    // Token numbers follow the decoder's layout: 5 is the week, 6 the seconds, and 9 holds the
    // header tail, ";" and the first data field, so SolutionStatus arrives as "...;SOL_COMPUTED"
    // and is cut later.
    d->BindField(n4BestPos, &BestPosFix.Week, mfInteger, 5);
    d->BindField(n4BestPos, &BestPosFix.Seconds, mfDouble, 6);
    d->BindField(n4BestPos, &BestPosFix.SolutionStatus, mfShortString, 9, 24);
    d->BindField(n4BestPos, &BestPosFix.PositionType, mfShortString, 10, 24);
    d->BindField(n4BestPos, &p.Latitude, mfDouble, 11);
    d->BindField(n4BestPos, &p.Longitude, mfDouble, 12);
    d->BindField(n4BestPos, &p.Height, mfSingle, 13);
    d->BindField(n4BestPos, &p.Undulation, mfSingle, 14);
    d->BindField(n4BestPos, &p.LatitudeSD, mfSingle, 16);
    d->BindField(n4BestPos, &p.LongitudeSD, mfSingle, 17);
    d->BindField(n4BestPos, &p.HeightSD, mfDouble, 18);
    d->BindField(n4BestPos, &p.GpsSatellites, mfInteger, 23);
    // Token 29 is read as two hexadecimal digits.
    d->BindField(n4BestPos, &SignalsUsed, mfHexByte, 29, 2);

    d->BindField(n4BestVel, &BestVelFix.Week, mfInteger, 5);
    d->BindField(n4BestVel, &BestVelFix.Seconds, mfDouble, 6);
    d->BindField(n4BestVel, &p.VelocityLatency, mfSingle, 11);
    d->BindField(n4BestVel, &p.DifferentialAge, mfSingle, 12);
    d->BindField(n4BestVel, &p.HorizontalSpeed, mfSingle, 13);
    d->BindField(n4BestVel, &p.Track, mfSingle, 14);
    d->BindField(n4BestVel, &p.VerticalSpeed, mfSingle, 15);

    d->BindField(n4InsPva, &InsFix.Week, mfInteger, 5);
    d->BindField(n4InsPva, &InsFix.Seconds, mfDouble, 6);
    // #INSPVAA writes the same latitude, longitude and height as #BESTPOS, so whichever log
    // arrived last holds the position; its velocities go to InsFix for FinishInsPosition.
    d->BindField(n4InsPva, &p.Latitude, mfDouble, 11);
    d->BindField(n4InsPva, &p.Longitude, mfDouble, 12);
    d->BindField(n4InsPva, &p.Height, mfSingle, 13);
    d->BindField(n4InsPva, &InsFix.NorthVelocity, mfSingle, 14);
    d->BindField(n4InsPva, &InsFix.EastVelocity, mfSingle, 15);
    d->BindField(n4InsPva, &p.VerticalSpeed, mfSingle, 16);
    d->BindField(n4InsPva, &InsFix.Azimuth, mfSingle, 19);
    d->BindField(n4InsPva, &p.GpsSatellites, mfInteger, 23);

    TLBandInfo& info = d->LBandInfo;
    // FinishLBandInfo keeps up to 12 characters after the ";" of this token as the frequency.
    d->BindField(n4LBandInfo, &info.Token9, mfShortString, 9, 30);
    d->BindField(n4LBandInfo, &info.Baud, mfInteger, 10);
    d->BindField(n4LBandInfo, &info.Id, mfShortString, 11, 8);
    d->BindField(n4LBandInfo, &info.SerialNumber, mfShortString, 13, 12);
    d->BindField(n4LBandInfo, &info.VbsSubscription, mfShortString, 14, 20);
    // FinishLBandInfo turns these week and seconds pairs into VbsExpiry and HpExpiry; a week of 0
    // gives 0.
    d->BindField(n4LBandInfo, &LBandExpiry.VbsWeek, mfInteger, 15);
    d->BindField(n4LBandInfo, &LBandExpiry.VbsSeconds, mfDouble, 16);
    d->BindField(n4LBandInfo, &d->HpSubscription, mfShortString, 17, 20);
    d->BindField(n4LBandInfo, &LBandExpiry.HpWeek, mfInteger, 18);
    d->BindField(n4LBandInfo, &LBandExpiry.HpSeconds, mfDouble, 19);
    d->BindField(n4LBandInfo, &d->HpMode, mfInteger, 20);

    TLBandStat& stat = d->LBandStat;
    d->BindField(n4LBandStat, &stat.Token9, mfShortString, 9, 30);
    d->BindField(n4LBandStat, &stat.Real1, mfDouble, 10);
    d->BindField(n4LBandStat, &stat.Real2, mfDouble, 11);
    d->BindField(n4LBandStat, &stat.Text1, mfShortString, 13, 6);
    d->BindField(n4LBandStat, &stat.Text2, mfShortString, 14, 6);
    d->BindField(n4LBandStat, &stat.Integer1, mfInteger, 15);
    d->BindField(n4LBandStat, &stat.Integer2, mfInteger, 16);
    d->BindField(n4LBandStat, &stat.Integer3, mfInteger, 17);
    d->BindField(n4LBandStat, &stat.Text3, mfShortString, 19, 6);
    d->BindField(n4LBandStat, &stat.Integer4, mfInteger, 20);
    d->BindField(n4LBandStat, &stat.Text4, mfShortString, 21, 10);

    THwLevels& levels = d->HwLevels;
    d->BindField(n4RxHwLevels, &levels.Token9, mfShortString, 9, 30);
    // Levels 0-5 come from tokens 10-15 and level 6 from token 18; tokens 16 and 17 are not bound.
    const uint8_t levelTokens[7] = {10, 11, 12, 13, 14, 15, 18};
    for (int i = 0; i < 7; ++i)
        d->BindField(n4RxHwLevels, &levels.Levels[i], mfDouble, levelTokens[i]);

    // DeliverMessage keeps only the part of ErrorWord after its ";".
    d->BindField(n4RxStatus, &d->RxStatus.ErrorWord, mfShortString, 9, 30);
    d->BindField(n4RxStatus, &d->RxStatus.StatusWord, mfShortString, 11, 30);

    // GetChannelConfig reads the number after this token's ";".
    d->BindField(n4ChanConfigList, &ChanConfigText, mfShortString, 9);
}

// Builds a request that counts as answered when the next #BESTPOS arrives through Novatel4, so
// CreateDecoders must have run. It is sent at most twice. The member function given as onAck runs
// on that answer, and every time-out goes to InitTimedOut. The lambdas capture this, so the link
// must outlive its queue.
TPortCommand TNovatel4Com::BestPositionRequest(const char* text, int32_t timeOut,
                                               void (TNovatel4Com::*onAck)(int32_t)) {
    TPortCommand c;
    c.Decoder = Novatel4;
    c.AckMessage = n4BestPos;
    c.ReplyTimeOut = timeOut;
    c.OnAck = [this, onAck](int32_t index) { (this->*onAck)(index); };
    c.OnTimeOut = [this](int32_t index) { InitTimedOut(index); };
    c.Tries = 2;
    c.Text = text;
    return c;
}

// Decoders come first because the queued request points at Novatel4.
void TNovatel4Com::StartReceiver() {
    CreateDecoders();
    QueueCommand("FIX NONE", PlainTimeOut);
    QueueCommandRecord(BestPositionRequest(StartRequest, 1000, &TNovatel4Com::SwitchBaudrate));
}

// Runs on the first #BESTPOS. If the receiver already answered at the final rate, no rate command
// is needed. Otherwise the rest of the queue is dropped and the receiver's COM1 rate command goes
// out. Only OnTimeOut is set, so the move to FinishAtFinalBaudrate happens when the 1,000 ms reply
// wait ends, after the 1,000 ms pause that follows the send.
void TNovatel4Com::SwitchBaudrate(int32_t) {
    if (BaudRate() == FinalBaudRate) {
        FinishAtFinalBaudrate();
        return;
    }
    ClearCommands();
    TPortCommand c;
    c.ReplyTimeOut = 1000;
    c.DelayAfterSend = 1000;
    c.OnTimeOut = [this](int32_t) { FinishAtFinalBaudrate(); };
    c.Tries = 1;
    GetComCommand(FinalBaudRate, true, c.Text);
    QueueCommandRecord(c);
}

// Shared by the start and final requests. At 9,600 baud, silence may mean the receiver already
// runs at the final rate, so that rate is tried next; at the final rate silence ends start-up with
// OnNotResponding. OnNoReply fires in both cases.
void TNovatel4Com::InitTimedOut(int32_t) {
    Fire(OnNoReply);
    if (BaudRate() != FinalBaudRate)
        FinishAtFinalBaudrate();
    else
        Fire(OnNotResponding);
}

// The port is closed before the rate changes and purged on reopening, so bytes received at the old
// rate are not parsed. A true return from the 200 ms delay stops here without reopening the port.
void TNovatel4Com::FinishAtFinalBaudrate() {
    DebugMessage("Finishing Novatel Initialization at final baudrate");
    ClearCommands();
    Close();
    SetBaudRate(FinalBaudRate);
    if (Clock().Delay(200, true))
        return; // the application is ending
    OpenPortAndPurge();
    QueueCommandRecord(BestPositionRequest(FinalRequest, 2000, &TNovatel4Com::FinishInitializing));
}

// Dropping the queue first removes what is left of the final request. OnInitialized fires as soon
// as these commands are queued, not when the receiver has answered them.
void TNovatel4Com::FinishInitializing(int32_t) {
    DebugMessage("entering FinishInitializing of NovatelCom");
    ClearCommands();
    QueueCommand("interfacemode com2 novatel novatel on", PlainTimeOut);
    QueueCommand("FIX NONE", PlainTimeOut);
    QueueCommand("LOG COM1 BESTVELA ONTIME 0.200000 0.000000 NOHOLD", PlainTimeOut);
    // With RtcmOnCom2, COM2 runs at 19,200 baud and carries GGA and VTG every 0.1 s.
    if (RtcmOnCom2) {
        QueueCommand("COM COM2,19200,N,8,1,N,OFF,OFF", PlainTimeOut);
        QueueCommand("LOG COM2 GPGGA ONTIME 0.1000 0.000000 NOHOLD", PlainTimeOut);
        QueueCommand("LOG COM2 GPVTG ONTIME 0.1000 0.000000 NOHOLD", PlainTimeOut);
    }
    // Uses a 300 ms reply wait instead of PlainTimeOut.
    QueueCommand("PPSCONTROL ENABLE NEGATIVE 1.0 0", 300);
    // With satellite differential disabled, every correction source is switched off; otherwise
    // RTCM pseudorange corrections, automatic RTK and SBAS are enabled.
    if (SatDiffDisabled) {
        QueueCommand("PSRDIFFSOURCE NONE", PlainTimeOut);
        QueueCommand("RTKSOURCE NONE", PlainTimeOut);
        QueueCommand("setionotype none", PlainTimeOut);
    } else {
        QueueCommand("PSRDIFFSOURCE RTCM ANY", PlainTimeOut);
        QueueCommand("RTKSOURCE AUTO", PlainTimeOut);
        QueueCommand("SBASCONTROL ENABLE AUTO 0 ZEROTOTWO", PlainTimeOut);
        QueueCommand("DGPSTIMEOUT 300", PlainTimeOut);
        QueueCommand("setionotype auto", PlainTimeOut);
    }
    QueueCommand("pdpfilter enable", PlainTimeOut);
    QueueCommand("pdpmode relative dynamic", PlainTimeOut);
    // Queued after the earlier setionotype, so with corrections enabled the last one sent is grid.
    QueueCommand(SatDiffDisabled ? "setionotype none" : "setionotype grid", PlainTimeOut);
    // The one-shot #CHANCONFIGLISTA answer fills ChanConfigText for GetChannelConfig.
    QueueCommand("log chanconfiglista once", PlainTimeOut);
    Fire(OnInitialized);
}

void TNovatel4Com::GetComCommand(TBaudRate rate, bool com1, std::string& result) {
    if (!ReceiverTakesRate(rate))
        return;
    result =
        Format("COM %s,%s,N,8,1,N,OFF,OFF", com1 ? "COM1" : "COM2", std::to_string(RateOf(rate)));
}

void TNovatel4Com::ResetReceiver() {
    TGeneralCom::ResetReceiver();
    QueueCommand("RESET", PlainTimeOut);
}

// Each log is requested once; the answers reach the decoder's RxStatus and HwLevels.
void TNovatel4Com::RequestReceiverStatus() {
    QueueCommand("log com1 rxstatusa once 0.000000 0.000000 nohold", PlainTimeOut);
    QueueCommand("log com1 rxhwlevelsa once 0.000000 0.000000 nohold", PlainTimeOut);
}

void TNovatel4Com::RequestLBandStatus() {
    QueueCommand("log com1 lbandinfoa once 0.000000 0.000000 nohold", PlainTimeOut);
    QueueCommand("log com1 lbandstata once 0.000000 0.000000 nohold", PlainTimeOut);
}

// The index is stored even when it is out of range, and the differential source is switched in
// either case.
void TNovatel4Com::SetOmnistarBeam(uint8_t index) {
    OmnistarBeam = index;
    if (index < std::size(OmnistarBeams))
        QueueCommand(OmnistarBeams[index], PlainTimeOut);
    QueueCommand("PSRDIFFSOURCE omnistar", PlainTimeOut);
}

// Same rule as SetOmnistarBeam over the four CDGPS beams.
void TNovatel4Com::SetCdgpsBeam(uint8_t index) {
    CdgpsBeam = index;
    if (index < std::size(CdgpsBeams))
        QueueCommand(CdgpsBeams[index], PlainTimeOut);
    QueueCommand("PSRDIFFSOURCE CDGPS", PlainTimeOut);
}

// Configuration 5 is chosen normally; configuration 3 is chosen after the correction sources are
// switched off. Clearing ChanConfigText makes GetChannelConfig return 0 until a new list is
// stored.
void TNovatel4Com::SelectChannelConfig() {
    int32_t config = 5;
    if (SatDiffDisabled) {
        QueueCommand("PSRDIFFSOURCE NONE", PlainTimeOut);
        QueueCommand("RTKSOURCE NONE", PlainTimeOut);
        QueueCommand("setionotype none", PlainTimeOut);
        config = 3;
    }
    QueueCommand(Format("SELECTCHANCONFIG %D", config), PlainTimeOut);
    ChanConfigText.clear();
}

// Parses up to three characters after the first ";". For example, a token ending in ";5" gives 5.
// An empty text, a missing ";" or a non-number gives 0; a non-number is also logged.
int32_t TNovatel4Com::GetChannelConfig() const {
    if (ChanConfigText.empty())
        return 0;
    const std::size_t at = ChanConfigText.find(';');
    const std::string number =
        at == std::string::npos ? std::string() : ChanConfigText.substr(at + 1, 3);
    int32_t value = 0;
    if (!TryStrToInt(number, value)) {
        DebugMessage(Format("Bad Channel Config String: %s", ChanConfigText));
        return 0;
    }
    return value;
}

// Returns the placeholder before the decoders exist. After that it returns the position type of
// the latest #BESTPOS, which is empty before the first one arrives.
std::string TNovatel4Com::GetPositionTypeText() const {
    if (Novatel4 == nullptr)
        return "No Positioning Information Yet";
    return Novatel4->PositionTypeText;
}

// A line identified as #PASSCOM is handled here and never reaches TGeneralCom::DispatchLine; every
// other line does.
bool TNovatel4Com::DispatchLine(char* line) {
    if (Novatel4 != nullptr && Novatel4->IdentifyMessage(line) &&
        Novatel4->CurrentKind == n4PassCom) {
        HandlePassCom(line);
        return true;
    }
    return TGeneralCom::DispatchLine(line);
}

// The data of a pass-through log follows the byte count after the header's
// ";" and ends at the CRC's "*". Bytes the receiver could not pass as text come
// as "\x" and two hexadecimal digits; an escape whose backslash is itself
// escaped ("\\x41") stays as it is.
void TNovatel4Com::HandlePassCom(const char* line) {
    // With no listener, nothing is decoded.
    if (!OnPassComText)
        return;
    PassComText.clear();
    // The data starts after the first comma following the ";", which skips the byte count. It ends
    // at the last "*". A line missing either one, or with "*" before that comma, is dropped.
    const char* semicolon = std::strchr(line, ';');
    const char* comma = semicolon != nullptr ? std::strchr(semicolon, ',') : nullptr;
    const char* star = std::strrchr(line, '*');
    if (comma == nullptr || star == nullptr || star < comma)
        return;
    std::string data(comma + 1, star);
    // Scanning backwards means that replacing four characters with one shifts only positions
    // already visited. The check on i + 3 needs both digits to lie inside the data.
    for (std::size_t i = data.size(); i-- > 0;) {
        if (data[i] != '\\' || i + 3 >= data.size() || data[i + 1] != 'x')
            continue;
        if (i > 0 && data[i - 1] == '\\')
            continue;
        const int high = HexDigit(data[i + 2]), low = HexDigit(data[i + 3]);
        if (high < 0 || low < 0)
            continue;
        // For example "\x4f" gives 4 * 16 + 15 = 79.
        data.replace(i, 4, 1, static_cast<char>(high * 16 + low));
    }
    // Cut to 4,095 characters. The text is cleared after the callback, so it is valid only while
    // OnPassComText runs.
    PassComText = data.substr(0, PassComTextSize - 1);
    OnPassComText(this);
    PassComText.clear();
}
