// The OEM4 receiver's reports: its L-band (satellite correction) information
// and status, its status words and hardware levels go into text files in the
// data root; the differential source is chosen once the receiver is set up;
// its channel configuration is noted. The decoder's handlers run inside the
// device poll and only raise report flags; the running cycle writes the files.

#include "cockpit/ReportFile.h"
#include "cockpit/TComLinkControl.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/Diagnostics.h"
#include "core/OperatorText.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TNovatel4Com.h"
#include "display/TVisPanelHandler.h"
#include "platform/os/TClock.h"
#include "platform/rtl/Format.h"

namespace {

// Writes the OEM4 receiver's reports into text files in the data root and chooses its differential
// source. BindReportHandlers registers decoder handlers that only set ReportFlags bits.
// ServeReceiverReports, run by the cycle, clears each raised bit and calls its writer. L-band info
// replaces its file's content and is written only while the statistics panel is shown. L-band
// status, status words and hardware levels are appended, the last two to the shared RXStatus.txt.
// SelectDifferentialSource runs when the link reports it is initialized, and ChannelConfigReceived
// records the channel configuration and logs the value it expects.
const char* const CRLF = "\r\n";
// The list panel that shows the statistics: the L-band files follow it.
constexpr uint8_t StatsPanel = 14;
// The flag that tells the XP service from HP in the L-band information.
bool IsXpService(const TNovatel4Decoding& d) {
    // A nonzero HpMode means XP; the report labels its subscription and expiry fields with that
    // service name.
    return d.HpMode != 0;
}

std::string ExpiryText(double date) {
    // A zero date is shown as "Unassigned" instead of being formatted.
    return date == 0 ? std::string("Unassigned") : FormatDateTime("MMM DD,YYYY", date);
}

} // namespace

TNovatel4Com* TFormFlight_Bag::Novatel4Com() const {
    return dynamic_cast<TNovatel4Com*>(ReceiverCom());
}

void TFormFlight_Bag::BindReportHandlers(TNovatel4Com& Link) {
    TNovatel4Decoding& d = *Link.Decoder();
    d.AddHandler(n4LBandInfo, [this](TObject* s) { LBandInfoReceived(s); });
    d.AddHandler(n4LBandStat, [this](TObject* s) { LBandStatusReceived(s); });
    d.AddHandler(n4RxStatus, [this](TObject* s) { ReceiverStatusReceived(s); });
    d.AddHandler(n4RxHwLevels, [this](TObject* s) { HardwareLevelsReceived(s); });
    d.AddHandler(n4ChanConfigList, [this](TObject* s) { ChannelConfigReceived(s); });
    // OnInitialized is set only here, so only Novatel4 links select a differential source once
    // they are set up.
    Link.OnInitialized = [this](TObject* s) { SelectDifferentialSource(s); };
}

// ---------------------------------------------------------------- flags

void TFormFlight_Bag::LBandInfoReceived(TObject*) {
    ReportFlags |= rfLBandInfo;
}

void TFormFlight_Bag::LBandStatusReceived(TObject*) {
    ReportFlags |= rfLBandStatus;
}

void TFormFlight_Bag::ReceiverStatusReceived(TObject*) {
    ReportFlags |= rfReceiverStatus;
}

void TFormFlight_Bag::HardwareLevelsReceived(TObject*) {
    ReportFlags |= rfHardwareLevels;
}

void TFormFlight_Bag::ServeReceiverReports() {
    // The table fixes the order in which raised reports are written: with both the info and
    // hardware-level bits set, the info file is written first.
    static const std::pair<uint8_t, void (TFormFlight_Bag::*)()> Writers[] = {
        {rfLBandInfo, &TFormFlight_Bag::WriteLBandInfo},
        {rfLBandStatus, &TFormFlight_Bag::WriteLBandStatus},
        {rfReceiverStatus, &TFormFlight_Bag::WriteReceiverStatus},
        {rfHardwareLevels, &TFormFlight_Bag::WriteHardwareLevels},
    };
    for (const auto& [flag, writer] : Writers) {
        if ((ReportFlags & flag) == 0)
            continue;
        // The bit is cleared before its writer runs, so a report that fails or is skipped is not
        // retried; the next report sets the bit again.
        ReportFlags &= static_cast<uint8_t>(~flag);
        (this->*writer)();
    }
}

// ---------------------------------------------------------------- writers

double TFormFlight_Bag::ReportTime() const {
    TGPSClock* clock = Globals().GPSClock;
    // Falls back to the system clock while no GPS clock exists.
    return clock != nullptr ? clock->GetGPSNow() : Now();
}

std::string TFormFlight_Bag::ReportFileName(const char* name) const {
    return Globals().DataRoot + "\\" + name;
}

bool TFormFlight_Bag::StatsPanelShown() const {
    return PanelHandler != nullptr && PanelHandler->CurrentPanel == StatsPanel;
}

void TFormFlight_Bag::WriteLBandInfo() {
    TNovatel4Com* link = Novatel4Com();
    // Info that arrives while another panel is shown is dropped, since its flag has already been
    // cleared.
    if (link == nullptr || !StatsPanelShown())
        return;
    try {
        const TNovatel4Decoding& d = *link->Decoder();
        const char* service = IsXpService(d) ? "XP" : "HP";
        const std::string line =
            Format("L-Band Info: Frequency: %s, ServiceID %s, Serial No: %s, VBS Subscription "
                   "Type: %s, VBS Expiry: %s, %s Subscription Type: %s, %s Expiry: %s,",
                   d.LBandInfo.Frequency, d.LBandInfo.Id, d.LBandInfo.SerialNumber,
                   d.LBandInfo.VbsSubscription, ExpiryText(d.VbsExpiry), service, d.HpSubscription,
                   service, ExpiryText(d.HpExpiry));
        // The rewrite keeps only the latest info line in LBandInfo.txt.
        RewriteReportText(ReportFileName("LBandInfo.txt"), line);
    } catch (const std::exception& e) {
        DebugMessage(e.what());
    }
}

void TFormFlight_Bag::WriteLBandStatus() {
    TNovatel4Com* link = Novatel4Com();
    if (link == nullptr)
        return;
    try {
        std::string text;
        if (StatsPanelShown()) {
            const TLBandStat& s = link->Decoder()->LBandStat;
            text = "LBand Stats for: " + FormatDateTime("mmm dd,yyyy  hh:nn:ss", ReportTime()) +
                   CRLF +
                   Format("Measured Frequency: %s, Carrier-to-Noise Density Ratio: %.2f",
                          s.Frequency, s.Real1) +
                   CRLF +
                   Format("Lock Time (s): %.2F, Tracking Status of L-Band signal: %s, Omni-Star "
                          "VBS Tracking Status: %s,",
                          s.Real2, s.Text1, s.Text2) +
                   CRLF +
                   Format("Bytes fed to standard process: %d, Number standard updates: %d, "
                          "missed updates: %d,",
                          s.Integer1, s.Integer2, s.Integer3) +
                   CRLF +
                   Format("Status from the HP or XP process: %s, Bytes fed to HP or XP process: "
                          "%d, hp Status: %s",
                          s.Text3, s.Integer4, s.Text4);
        }
        // A report that came while another panel was shown leaves an empty
        // line: the file keeps one line per report the receiver sent.
        AppendReportText(ReportFileName("LBandStat.txt"), text);
    } catch (const std::exception& e) {
        DebugMessage(e.what());
    }
}

void TFormFlight_Bag::WriteReceiverStatus() {
    TNovatel4Com* link = Novatel4Com();
    if (link == nullptr)
        return;
    try {
        // Status words and hardware levels share RXStatus.txt, each entry headed by its own title
        // and the report time.
        const TRxStatus& s = link->Decoder()->RxStatus;
        AppendReportText(
            ReportFileName("RXStatus.txt"),
            "RX Status Words for: " + FormatDateTime("mmm dd,yyyy  hh:nn:ss", ReportTime()) + CRLF +
                Format("Error: %s Status %s", s.ErrorWord, s.StatusWord));
    } catch (const std::exception& e) {
        DebugMessage(e.what());
    }
}

void TFormFlight_Bag::WriteHardwareLevels() {
    TNovatel4Com* link = Novatel4Com();
    if (link == nullptr)
        return;
    try {
        const THwLevels& h = link->Decoder()->HwLevels;
        // Seven levels are read, v[0] to v[6], after the board temperature.
        const double* v = h.Levels;
        AppendReportText(
            ReportFileName("RXStatus.txt"),
            "RX Receiver Levels for: " + FormatDateTime("mmm dd,yyyy  hh:nn:ss", ReportTime()) +
                CRLF + Format("Board Temp: %.1fC Antenna Current: %.3fA  ", h.Temperature, v[0]) +
                CRLF + Format("CPU Core Voltage: %.2fV  Supply Voltage: %.1fV", v[1], v[2]) + CRLF +
                Format("RF Voltage: %.2fV  Internal LNA Voltage: %.1fV", v[3], v[4]) + CRLF +
                Format("General Purpose Analog Voltage: %.1fV  LNA Voltage at OEM Card: %.1fV",
                       v[5], v[6]));
    } catch (const std::exception& e) {
        DebugMessage(e.what());
    }
}

// ---------------------------------------------------------------- differential source

void TFormFlight_Bag::SelectDifferentialSource(TObject*) {
    TNovatel4Com* link = Novatel4Com();
    if (link == nullptr)
        return;
    const TBagConstants& k = BagConstants();
    // The checks run in order: disabled differential, then OmniStar, then a negative CDGPS default
    // meaning standard WAAS, else the configured CDGPS beam.
    if (Settings.DIFFERENTIAL_IS_DISABLED) {
        ShowMessageFmt("%s", Translate(0, "Satellite Differential is DISABLED"));
    } else if (k.USING_OMNISTAR) {
        ShowMessageFmt("%s", Translate(0, "Selecting Omnistar Station"));
        link->SetOmnistarBeam(static_cast<uint8_t>(k.DEFAULT_OMNISTAR));
    } else if (k.DEFAULT_CDGPS < 0) {
        // Standard WAAS: the receiver keeps the satellite-based corrections of
        // its set-up; asking for the CDGPS source would switch them off.
        DebugMessage("Using standard WAAS differential");
    } else {
        ShowMessageFmt("%s", Translate(0, "Selecting CDGPS Station"));
        link->SetCdgpsBeam(static_cast<uint8_t>(k.DEFAULT_CDGPS));
    }
}

void TFormFlight_Bag::ChannelConfigReceived(TObject*) {
    TNovatel4Com* link = Novatel4Com();
    if (link == nullptr)
        return;
    // The configuration counts as known from the first report, before its value is read.
    ChannelConfigKnown = true;
    DebugMessage("Channel Configuration Text: " + link->ChanConfigText);
    ChannelConfig = link->GetChannelConfig();
    DebugMessage(Format("Received ChannelConfig %D", ChannelConfig));
    DebugMessage(Format("ChannelConfig String: %s", link->ChanConfigText));
    // Nothing is set here, only logged: 3 is the expected configuration without satellite
    // differential and 5 with it, so a differential link reporting 3 logs a change from 3 to 5.
    if (link->SatDiffDisabled && ChannelConfig != 3)
        DebugMessage(
            Format("Will be setting non-Diff ChannelConfig to %d from %d", 3, ChannelConfig));
    else if (!link->SatDiffDisabled && ChannelConfig != 5)
        DebugMessage(Format("Will be Setting Diff ChannelConfig to %d from %d", 5, ChannelConfig));
}
