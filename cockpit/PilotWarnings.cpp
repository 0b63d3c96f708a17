/*
 * Cockpit helpers: extend the global warning form's open time when there is one, or log an
 * exception with its text and show that text translated.
 */
#include "cockpit/PilotWarnings.h"

#include "core/ErrorLog.h"
#include "core/OperatorText.h"
#include "core/TFormWarning.h"
#include "core/TSkyrowGlobals.h"

void KeepWarningOpen(int64_t ms) {
    if (TFormWarning* warning = Globals().WarningForm)
        warning->StayOpenFor(ms);
}

void ReportAndContinue(const std::string& text, const std::exception& e) {
    LogException(&e, text + " " + e.what());
    ShowMessageFmt("%s", Translate(0, text));
}
