// The cockpit's diagnostics: the block "Save Diagnostics Information" writes
// into Diagnostic.txt (time, program version, receiver state, then what the
// receiver answers to its information query), the diagnostic hook into
// error.txt, and the one-shot receiver reset the pilot asks for from the
// service items. Main thread only.

#include "cockpit/ReportFile.h"
#include "cockpit/TFormFlight_Bag.h"
#include "core/Diagnostics.h"
#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "devices/TAshtecCom.h"
#include "devices/TJavadCom.h"
#include "devices/TNovatel4Com.h"
#include "devices/TNovatelCom.h"
#include "devices/TSimCom.h"
#include "platform/os/TClock.h"
#include "platform/rtl/Format.h"

#ifndef SKYROW_FILE_VERSION
#error "the build gives the program's file version"
#endif

namespace {

const char* const CRLF = "\r\n";

const char* DiffStatusText(uint8_t status, const TGeneralCom& link) {
    switch (status) {
    case 0:
        return link.Position.PositionTime >= 1.0 ? "No Service, but Valid Time."
                                                 : "No Valid GPS Time yet.";
    case 1:
        return "Non-differential Service.";
    case 2:
        return "Differential.";
    case 3:
        return "RTK Codes.";
    case 4:
        return "RTK Floating.";
    case 5:
        return "RTK Fixed.";
    default:
        return "";
    }
}

} // namespace

void TFormFlight_Bag::WriteDiagnosticLine(const std::string& Text) {
    AppendErrorLog(Text);
}

void TFormFlight_Bag::AppendDiagnostic(const std::string& Text) {
    try {
        AppendReportText(Globals().DataRoot + "\\Diagnostic.txt", Text);
    } catch (const std::exception& e) {
        WriteDiagnosticLine(e.what());
    }
}

void TFormFlight_Bag::GetSoftwareVersion(std::string& Text) {
    // The version resource of the original program file is the build's
    // version string here; it always exists.
    Text = SKYROW_FILE_VERSION;
}

std::string TFormFlight_Bag::ReceiverStateText(const TGeneralCom& Link) const {
    return Format("SVs: %D GPS, %D Glonass ", Link.Position.GpsSatellites,
                  Link.Position.GlonassSatellites) +
           CRLF + "Diff Status: " + DiffStatusText(GPSStatus, Link) + CRLF;
}

void TFormFlight_Bag::SaveDiagnostics() {
    try {
        TSkyrowGlobals& g = Globals();
        const double now = g.GPSClock != nullptr ? g.GPSClock->GetGPSNow() : Now();
        std::string version;
        GetSoftwareVersion(version);
        std::string text = FormatDateTime("yy/mm/dd hh:nn:ss ", now) + CRLF +
                           Format("Software Version: %s", version) + CRLF;
        TGeneralCom* link = ReceiverCom();
        // What the operator sees and what the block says for each receiver kind.
        auto says = [&](const char* shown, const char* written) {
            ShowMessageFmt("%s", Translate(0, shown));
            text += written + ReceiverStateText(*link);
        };
        if (link != nullptr && (dynamic_cast<TSimCom*>(link) != nullptr || g.SimulatorMode)) {
            ShowMessageFmt("%s", Translate(0, "Is sim receiver.  Terminating Diagnostic Info."));
            text += std::string("Is sim receiver.") + CRLF + ReceiverStateText(*link) +
                    "Terminating Diagnostic Info.";
        } else if (dynamic_cast<TJavadCom*>(link) != nullptr) {
            says("Javad receiver info is being written:", "Javad receiver info is being written:");
        } else if (dynamic_cast<TNovatel4Com*>(link) != nullptr) {
            says("Novatel 4 receiver is being written:",
                 "Novatel 4 receiver info is being written:");
        } else if (dynamic_cast<TAshtecCom*>(link) != nullptr) {
            says("Astech receiver is being written:", "Astech receiver info is being written:");
        } else if (dynamic_cast<TNovatelCom*>(link) != nullptr) {
            says("Novatel receiver is being written:", "Novatel receiver info is being written:");
        }
        AppendDiagnostic(text);
        if (link != nullptr)
            link->StartInfoCapture();
    } catch (...) {
        // Diagnostics never disturb the cockpit; a file error is already in error.txt.
    }
}

void TFormFlight_Bag::AppendCapturedInfo() {
    TGeneralCom* link = ReceiverCom();
    if (link != nullptr && link->CheckInfoCaptureDone())
        AppendDiagnostic(link->TakeCapturedText());
}

void TFormFlight_Bag::ResetReceiverOnRequest() {
    TGeneralCom* link = ReceiverCom();
    if (!Settings.BUTTON_RESET_RECEIVER_ONESHOT || link == nullptr || link->CaptureActive)
        return;
    Settings.BUTTON_RESET_RECEIVER_ONESHOT = false;
    SaveSetting("BUTTON_RESET_RECEIVER_ONESHOT", &Settings.BUTTON_RESET_RECEIVER_ONESHOT,
                stBoolean);
    link->ResetReceiver();
    if (TGPSClock* clock = Globals().GPSClock) {
        clock->Locked = false;
        clock->SetSynchronizing(false);
    }
    StatusFlags |= sfResettingReceiver;
}
