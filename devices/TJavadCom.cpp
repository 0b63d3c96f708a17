/*
 * Configures a Javad receiver link on COM1 at 38400 baud. CreateDecoders binds fields of the
 * receiver's message 0 to the link's position and a NavPos text record, then adds the NMEA decoder
 * that keeps ZDA dates. Start-up queues the configuration commands, followed by acknowledged
 * position and date requests. ResetReceiver first sets serial rates and initialises non-volatile
 * memory, then queues the same configuration with plain, unacknowledged requests. The information
 * query stops messages and queues print queries whose answers are captured raw; EndInfoQuery
 * restores the configuration.
 */
#include "devices/TJavadCom.h"

namespace {

constexpr int32_t PlainTimeOut = 400;
constexpr int32_t ShortTimeOut = 300;

const char* const InfoQueries[] = {
    "print,/par/rcv/id",         "print,/par/rcv/uptime",       "print,/par/rcv/model",
    "print,/par/rcv/mem",        "print,/par/rcv/ver/main",     "print,/par/rcv/ver/hw",
    "print,/par/rcv/ver/board",  "print,/par/ant/curinp",       "print,/par/ant/dc",
    "print,/par/pwr/ext",        "print,/par/pwr/extantdc",     "print,/par/pwr/extant",
    "em,,/msg/jps/NP:{0.1,0,1}", "em,,/msg/nmea/GSV:{0.1,0,1}",
};

} // namespace

TJavadCom::TJavadCom(TComponent* owner) : TGeneralCom(owner) {
    GlonassOff = false;
    SetPort(1);
    SetBaudRate(br38400);
}

void TJavadCom::CreateDecoders() {
    if (Javad != nullptr)
        return; // decoders and their bindings live as long as the link
    Javad = AddDecoder(std::make_unique<TJavadDecoding>());
    Javad->DatePtr = &ZdaDate;
    Javad->NavPos = &NavPos;
    TReceiverPosition& p = Position;
    // Field numbers are positions in message 0; each text field is limited to its array size less
    // one for the terminator.
    Javad->BindField(0, NavPos.TimeText, mfText, 3, sizeof NavPos.TimeText - 1);
    Javad->BindField(0, &p.SolutionStatus, mfByte, 4);
    Javad->BindField(0, NavPos.StatusText, mfText, 5, sizeof NavPos.StatusText - 1);
    Javad->BindField(0, NavPos.GpsSatText, mfText, 6, sizeof NavPos.GpsSatText - 1);
    Javad->BindField(0, NavPos.GlonassSatText, mfText, 7, sizeof NavPos.GlonassSatText - 1);
    Javad->BindField(0, NavPos.LatitudeText, mfText, 9, sizeof NavPos.LatitudeText - 1);
    Javad->BindField(0, NavPos.LongitudeText, mfText, 10, sizeof NavPos.LongitudeText - 1);
    Javad->BindField(0, &p.Height, mfSingle, 11);
    Javad->BindField(0, &p.Undulation, mfSingle, 13);
    Javad->BindField(0, &p.Hdop, mfSingle, 14);
    Javad->BindField(0, &p.Vdop, mfSingle, 15);
    Javad->BindField(0, &p.LatitudeSD, mfSingle, 16);
    Javad->BindField(0, &p.HeightSD, mfDouble, 17);
    Javad->BindField(0, &NavPos.SpeedKmh, mfSingle, 18);
    Javad->BindField(0, &NavPos.VerticalKmh, mfSingle, 19);
    Javad->BindField(0, &p.Track, mfSingle, 20);

    // Added second, so each line reaches the Javad decoder first and then the NMEA decoder.
    Nmea = AddZdaDecoder(ZdaDate);
}

void TJavadCom::StartReceiver() {
    // Any pending commands are dropped without their callbacks before the full configuration is
    // queued.
    ClearCommands();
    ConfigureReceiver(true);
}

void TJavadCom::ResetReceiver() {
    ClearCommands();
    // Plain commands only hold the queue for 400 ms, or 300 ms for the short ones, after they are
    // written; no answer is checked.
    QueueCommand("set,dev/ser/a/rate&def,38400", PlainTimeOut);
    QueueCommand("set,dev/ser/b/rate&def,9600", PlainTimeOut);
    QueueCommand("set,dev/ser/b/imode,cmd", PlainTimeOut);
    QueueCommand("init,/dev/nvm/a", ShortTimeOut);
    ConfigureReceiver(false);
    TGeneralCom::ResetReceiver();
}

void TJavadCom::ConfigureReceiver(bool starting) {
    if (starting)
        CreateDecoders();
    QueueCommand("", 1000); // only CR LF: a pause before the set-up
    if (WaasSet1) {
        QueueCommand("set,waas/1/sat,12012", PlainTimeOut);
        QueueCommand("set,waas/1/instead0,2", PlainTimeOut);
        QueueCommand("set,waas/2/sat,12618", PlainTimeOut);
        QueueCommand("set,waas/2/instead0,2", PlainTimeOut);
    }
    if (WaasSet2) {
        QueueCommand("set,waas/1/sat,13812", PlainTimeOut);
        QueueCommand("set,waas/2/sat,13518", PlainTimeOut);
        QueueCommand("set,waas/1/instead0,2", PlainTimeOut);
        QueueCommand("set,waas/2/instead0,2", PlainTimeOut);
    }
    // GlonassOff is false from the constructor, so satellites are switched on unless it is changed
    // before start.
    QueueCommand(GlonassOff ? "set,pos/glo/sat,off" : "set,pos/glo/sat,on", PlainTimeOut);
    QueueCommand("set,pos/mode/cur,cd", PlainTimeOut);
    QueueCommand("set,dev/ser/b/imode,cmd", PlainTimeOut);
    for (const char* pps :
         {"set,dev/pps/a/out,on", "set,dev/pps/a/per/ms,1000", "set,dev/pps/a/offs/ms,0",
          "set,dev/pps/a/offs/ns,0", "set,dev/pps/a/edge,fall", "set,dev/pps/a/time,utcusno",
          "set,dev/pps/a/tied,on"})
        QueueCommand(pps, PlainTimeOut);
    QueueCommand("set,dev/ser/a/rate&def,38400", PlainTimeOut);
    QueueCommand("set,dev/ser/b/rate&def,9600", PlainTimeOut);
    QueueCommand("set,dev/ser/b/rate,9600", PlainTimeOut);
    QueueCommand("dm", ShortTimeOut);
    // Only at start are the requests tied to decoders. The position request must be answered by
    // message 0 from the Javad decoder within 2 s, with two tries, or OnNotResponding fires.
    if (starting) {
        TPortCommand position;
        position.Decoder = Javad;
        position.AckMessage = 0;
        position.ReplyTimeOut = 2000;
        position.OnTimeOut = [this](int32_t index) { ReportNotResponding(index); };
        position.Tries = 2;
        position.Text = PositionRequest;
        QueueCommandRecord(position);
        // A missing ZDA is not fatal: the times simply stay undated.
        TPortCommand date;
        date.Decoder = Nmea;
        date.AckMessage = nmZDA;
        // No OnTimeOut is set, so after two 15 s waits the request is dropped silently.
        date.ReplyTimeOut = 15000;
        date.Tries = 2;
        date.Text = DateRequest;
        QueueCommandRecord(date);
    } else {
        // After a reset or an information query, the same requests go out as plain commands,
        // holding the queue only 300 ms each.
        QueueCommand(PositionRequest, ShortTimeOut);
        QueueCommand(DateRequest, ShortTimeOut);
    }
    QueueCommand("set,/par/dev/ser/b/imode,rtcm", ShortTimeOut);
    QueueCommand("set,nmea/ggalim,on", ShortTimeOut);
    QueueCommand("em,/dev/ser/b,nmea/GGA:{2,0}", ShortTimeOut);
    QueueCommand("set,pos/cd/maxage,300", ShortTimeOut);
}

void TJavadCom::BeginInfoQuery() {
    ClearCommands();
    // Written straight to the port, ahead of the queue that ClearCommands has just emptied.
    const std::string stop = std::string(StopMessages) + "\r\n";
    Write(stop.data(), static_cast<int32_t>(stop.size()));
    // Each query holds the queue 100 ms, so the 14 queries take about 1.4 s of the 3.5 s capture
    // window. Their answers pile up unsplit in the line buffer.
    for (const char* query : InfoQueries)
        QueueCommand(query, 100);
}

void TJavadCom::EndInfoQuery() {
    ClearCommands();
    // false: the decoders already exist, and the position and date requests go out as plain
    // commands.
    ConfigureReceiver(false);
}

std::string TJavadCom::GetInfoHeader() {
    // Put in front of the captured text by TakeCapturedText.
    return "receiver id, uptime,model,mem; receiver version main,hardware,board;\r\n"
           "antenna input, load status; power external,current to antenna, voltage to "
           "antenna.\r\n";
}
