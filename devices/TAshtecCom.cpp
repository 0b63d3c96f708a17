/*
 * Drives an Ashtech receiver through a chain of queued commands. The speed command's
 * acknowledgement, refusal or time-out picks the baud rate at which set-up continues. Set-up then
 * queues the receiver configuration, with a fallback if the POP,5 setting is refused. The
 * acknowledgement of the position-output command sets LoggingStarted. From then on, Poll queues
 * ZDA and GGA queries, each timed by its own window.
 */
#include "devices/TAshtecCom.h"

#include "core/TGPSClock.h"

TAshtecCom::TAshtecCom(TComponent* owner) : TGeneralCom(owner) {
    SetPort(1);
    SetBaudRate(br9600);
    LoggingStarted = false;
}

void TAshtecCom::CreateDecoders() {
    // The guard keeps a second start from adding duplicate decoders and bindings.
    if (Ashtech != nullptr)
        return; // decoders and their bindings live as long as the link
    Ashtech = AddDecoder(std::make_unique<TAshtechDecoding>());
    Ashtech->DatePtr = &ZdaDate;
    Ashtech->PosTexts = &PosTexts;
    TReceiverPosition& p = Position;
    // The last argument numbers the POS field counted from the sentence start. Text fields are
    // limited to their buffer size less one, which keeps room for the terminator.
    Ashtech->BindField(asPos, &p.SolutionStatus, mfByte, 2);
    Ashtech->BindField(asPos, &p.GpsSatellites, mfInteger, 3);
    Ashtech->BindField(asPos, PosTexts.TimeText, mfText, 4, sizeof PosTexts.TimeText - 1);
    Ashtech->BindField(asPos, PosTexts.LatitudeText, mfText, 5, sizeof PosTexts.LatitudeText - 1);
    Ashtech->BindField(asPos, &PosTexts.NorthSouth, mfChar, 6);
    Ashtech->BindField(asPos, PosTexts.LongitudeText, mfText, 7, sizeof PosTexts.LongitudeText - 1);
    Ashtech->BindField(asPos, &PosTexts.EastWest, mfChar, 8);
    Ashtech->BindField(asPos, &p.Height, mfSingle, 9);
    Ashtech->BindField(asPos, &p.Track, mfSingle, 11);
    Ashtech->BindField(asPos, &PosTexts.SpeedKnots, mfSingle, 12);
    Ashtech->BindField(asPos, &p.VerticalSpeed, mfSingle, 13);
    Ashtech->BindField(asPos, &p.Pdop, mfSingle, 14, 0, -1.0f);
    Ashtech->BindField(asPos, &p.Hdop, mfSingle, 15, 0, -1.0f);
    Ashtech->BindField(asPos, &p.Vdop, mfSingle, 16);
    Ashtech->BindField(asAck, &AnswerScratch, mfInteger, 12);
    Ashtech->BindField(asNak, &AnswerScratch, mfInteger, 12);

    // The ZDA decoder fills ZdaDate, which the Ashtech decoder reads through DatePtr when it dates
    // a position.
    Nmea = AddZdaDecoder(ZdaDate);
}

void TAshtecCom::Nack(const std::string& text) {
    if (OnNack)
        OnNack(text);
}

void TAshtecCom::StartReceiver() {
    ClearCommands();
    CreateDecoders();
    TPortCommand speed;
    speed.Decoder = Ashtech;
    speed.AckMessage = asAck;
    speed.ReplyMessage = asNak;
    speed.ReplyTimeOut = 1000;
    // Acknowledgement means both ends must change rate, so the PC port follows before set-up
    // continues.
    speed.OnAck = [this](int32_t) { ConfigureAtFinalRate(); };
    speed.OnReply = [this](const std::string& text) { ConfigureAtCurrentRate(text); };
    // No answer at all: the receiver may already run at the final rate.
    speed.OnTimeOut = [this](int32_t) { ConfigureAtFinalRate(); };
    speed.Tries = 2;
    speed.Text = GetSpeedCommand(OperatingRate);
    QueueCommandRecord(speed);
}

void TAshtecCom::ConfigureAtFinalRate() {
    // The 300 ms pause gives the receiver time to switch. A true result from Delay stops the
    // chain.
    SetBaudRate(OperatingRate);
    if (Clock().Delay(300, true))
        return; // the application is ending
    QueueSetUp();
}

// A receiver that refused the new rate still talks at the old one: set it up there.
void TAshtecCom::ConfigureAtCurrentRate(const std::string& refusedCommand) {
    Nack(refusedCommand);
    QueueSetUp();
}

TPortCommand TAshtecCom::SetUpCommand(const char* text) {
    TPortCommand c;
    c.Decoder = Ashtech;
    c.AckMessage = asAck;
    c.ReplyMessage = asNak;
    c.ReplyTimeOut = 2000;
    c.OnAck = [this](int32_t index) {
        if (OnCommandAck)
            OnCommandAck(index);
    };
    c.OnReply = [this](const std::string& command) { Nack(command); };
    c.OnTimeOut = [this](int32_t index) { ReportNotResponding(index); };
    c.Tries = 2;
    c.Text = text;
    return c;
}

void TAshtecCom::QueueSetUp() {
    for (const char* text : {"$PASHS,NME,ALL,A,OFF", "$PASHS,NME,ALL,B,OFF", "$PASHS,SYS,MIX",
                             "$PASHS,RTC,REM,B", "$PASHS,RTC,AUT,Y"})
        QueueCommandRecord(SetUpCommand(text));
    // If the receiver refuses POP,5, its usual refusal handler is replaced by the fallback.
    TPortCommand pop = SetUpCommand("$PASHS,POP,5");
    pop.OnReply = [this](const std::string&) { PopFallback(); };
    QueueCommandRecord(pop);
    ConfigureOutput();
}

void TAshtecCom::PopFallback() {
    // Clearing the queue drops the output commands queued after POP,5, so the fallback queues them
    // again after POP,10.
    ClearCommands();
    QueueCommandRecord(SetUpCommand("$PASHS,POP,10"));
    ConfigureOutput();
}

void TAshtecCom::ConfigureOutput() {
    QueueCommandRecord(SetUpCommand("$PASHS,NME,PER,0.2"));
    TPortCommand on = SetUpCommand("$PASHS,NME,POS,A,ON");
    // Polling starts only once the position output is on.
    on.OnAck = [this](int32_t) { LoggingStarted = true; };
    QueueCommandRecord(on);
}

bool TAshtecCom::Poll() {
    try {
        // Queries need an open port and a configured receiver. Any exception is swallowed so that
        // the base Poll still runs.
        if (IsOpened && LoggingStarted)
            QueueQueries();
    } catch (...) {
        // a poll never raises into the pacing tick
    }
    return TGeneralCom::Poll();
}

void TAshtecCom::QueueQueries() {
    TGPSClock& clock = Clock();
    TPortCommand query;
    query.Decoder = Ashtech;
    query.AckMessage = asAck;
    query.ReplyMessage = asNak;
    query.ReplyTimeOut = 500;
    query.OnReply = [this](const std::string& command) { Nack(command); };
    query.Tries = 1;
    // A window that has passed queues the query and opens a new window. With 5000 ms for ZDA and
    // 2000 ms for GGA, GGA is asked about two and a half times as often.
    if (!clock.IsInWindow(ZdaQueryWindow)) {
        query.Text = "$PASHQ,ZDA";
        QueueCommandRecord(query);
        ZdaQueryWindow = clock.MakeTimeWindow(ZdaQueryMs);
    }
    if (!clock.IsInWindow(GgaQueryWindow)) {
        query.Text = "$PASHQ,GGA,B";
        // Only the GGA query forwards acknowledgements to OnCommandAck.
        query.OnAck = [this](int32_t index) {
            if (OnCommandAck)
                OnCommandAck(index);
        };
        QueueCommandRecord(query);
        GgaQueryWindow = clock.MakeTimeWindow(GgaQueryMs);
    }
}

std::string TAshtecCom::GetSpeedCommand(TBaudRate rate) {
    // Rates 9,600 to 115,200 map to receiver codes 5 to 9. Other rates give an empty text.
    switch (rate) {
    case br9600:
        return "$PASHS,SPD,A,5";
    case br19200:
        return "$PASHS,SPD,A,6";
    case br38400:
        return "$PASHS,SPD,A,7";
    case br57600:
        return "$PASHS,SPD,A,8";
    case br115200:
        return "$PASHS,SPD,A,9";
    default:
        return {};
    }
}
