#include "devices/TRecIdentCom.h"

TRecIdentCom::TRecIdentCom(TComponent* owner) : TGeneralCom(owner) {
    SetPort(GpsPort);
    SetBaudRate(br9600);
    FinalBaudRate = br38400;
}

void TRecIdentCom::CreateDecoders() {
    if (Ident != nullptr)
        return; // the decoder and its bindings live as long as the link
    Ident = AddDecoder(std::make_unique<TRecIdentDecoding>());
    Ident->OnResult = [this](TReceiverClass kind, bool ins) { Report(kind, ins); };
    // Only messages with a binding or a handler are recognised; the values
    // themselves are not used.
    Ident->BindField(riBestPos, &ScratchWeek, mfInteger, 5);
    Ident->BindField(riInsPva, &ScratchWeek, mfInteger, 5);
    Ident->BindField(riPosA, &ScratchField, mfInteger, 1);
    Ident->BindField(riNavPos, &ScratchField, mfInteger, 4);
    Ident->AddHandler(riAshAck, nullptr);
    Ident->AddHandler(riAshNak, nullptr);
}

void TRecIdentCom::StartReceiver() {
    Awaiting = true;
    CreateDecoders();
    SendProbes();
}

void TRecIdentCom::SendProbes() {
    QueueCommand("UNLOGALL", 500);
    QueueCommand("LOG COM1 BESTPOSA ONTIME 0.200000 0.000000 NOHOLD", 500);
    QueueCommand("LOG COM1,POSA,ONTIME,0.2,0", 500);
    QueueCommand("em,,/msg/jps/NP:{0.1,0}", 300);
    TPortCommand ashtech;
    ashtech.Decoder = Ident;
    ashtech.AckMessage = riAshAck;
    ashtech.ReplyMessage = riAshNak;
    ashtech.ReplyTimeOut = 500;
    ashtech.OnAck = [this](int32_t) { Report(TReceiverClass::Ashtec, false); };
    ashtech.OnReply = [this](const std::string&) { Report(TReceiverClass::Ashtec, false); };
    ashtech.Tries = 2;
    ashtech.Text = "$PASHS,NME,ALL,A,OFF";
    QueueCommandRecord(ashtech);
}

void TRecIdentCom::ProbeAt(TBaudRate rate) {
    // Probes still queued from the last pass were meant for the old rate; left
    // in the queue they would hold this pass's probes back past its window.
    ClearCommands();
    Close();
    PurgeIn();
    PurgeOut();
    SetBaudRate(rate);
    OpenPortAndPurge();
    SendProbes();
}

void TRecIdentCom::ProbeAtInitialBaudrate() {
    ProbeAt(br9600);
}

void TRecIdentCom::ProbeAtFinalBaudrate() {
    ProbeAt(FinalBaudRate);
}

void TRecIdentCom::Report(TReceiverClass kind, bool ins) {
    if (!Awaiting)
        return; // only the first answer counts
    Awaiting = false;
    ClearCommands();
    Close();
    ResultClass = kind;
    ResultIsIns = ins;
    if (OnIdentified)
        OnIdentified(this);
}
