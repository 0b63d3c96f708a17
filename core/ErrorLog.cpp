/*
 * Appends lines to error.txt in the data root under one process-wide mutex and swallows any
 * failure to write them. Fatal stops build on that log. They print the texts to standard error and
 * set exit status 1, then log and show the text, wait on the GPS clock, and finally close the
 * navigation form or terminate the application.
 */
#include "core/ErrorLog.h"

#include "core/OperatorText.h"
#include "core/TGPSClock.h"
#include "core/TSkyrowGlobals.h"
#include "platform/app/TApplication.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TClock.h"
#include "platform/os/TFileStream.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace {

// Constant-initialised: it exists before any thread of the program can log.
constinit std::mutex ErrorLogLock;

// Each line opens the file, appends at its end (or creates it) and closes it again.
void AppendLine(const std::string& text) {
    try {
        const std::string path = Globals().DataRoot + "\\error.txt";
        const std::string line = text + "\r\n";
        if (FileExists(path)) {
            TFileStream file(path, fmOpenWrite | fmShareDenyWrite);
            file.Seek(0, TSeekOrigin::soEnd);
            file.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
        } else {
            TFileStream file(path, fmCreate | fmShareDenyWrite);
            file.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
        }
    } catch (...) {
        // The log is the last line of defence: a line it cannot take is lost.
    }
}

} // namespace

void AppendErrorLog(const std::string& text) {
    // The lock is held through the whole open, write and close, so lines written by different
    // threads never interleave.
    std::lock_guard<std::mutex> hold(ErrorLogLock);
    AppendLine(text);
}

void WriteErrorLog(const std::string& text) {
    AppendErrorLog(text);
}

void LogException(const void* address, const std::string& message) {
    try {
        TGPSClock* clock = Globals().GPSClock;
        const TDateTime when = clock != nullptr ? clock->GetGPSNow() : Now();
        // "%.200s" cuts the message to at most 200 characters.
        WriteErrorLog(FormatDateTime("yy/mm/dd hh:nn:ss ", when) +
                      Format("%p %.200s", address, message));
    } catch (...) {
    }
}

namespace {

constexpr int64_t kFatalErrorShowMs = 10000;

// Where a script or a log looks: standard error, one "skyrow: " line for each
// line of the texts, and the exit status.
void SayWhyOnStandardError(const std::string& text, const std::string& cause) {
    // Each text is split on '\n' with a trailing '\r' dropped, so "a\r\nb" prints "skyrow: a" and
    // "skyrow: b". An empty text prints nothing, and each line is converted from code page 1252 to
    // UTF-8.
    for (const std::string& lines : {text, cause}) {
        for (std::string_view rest = lines; !rest.empty();) {
            const size_t end = std::min(rest.find('\n'), rest.size());
            std::string_view line = rest.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            std::fprintf(stderr, "skyrow: %s\n", Cp1252ToUtf8(std::string(line)).c_str());
            // The min keeps the last line, which has no '\n' after it, from stepping past the end.
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    std::fflush(stderr);
    Globals().ExitStatus = 1;
}

void ShowAndClose(const std::string& text, int64_t showMs) {
    TSkyrowGlobals& g = Globals();
    // The text is logged before the message and the wait, so it is in the file even if showing it
    // fails.
    AppendErrorLog(text);
    ShowMessageFmt("%s", text);
    if (g.GPSClock != nullptr)
        g.GPSClock->Delay(showMs, false);
    if (g.CloseNavigationForm)
        g.CloseNavigationForm();
    else if (Application != nullptr)
        Application->Terminate();
}

} // namespace

void FatalError(const std::string& text, const std::string& cause) {
    SayWhyOnStandardError(text, cause);
    ShowAndClose(text, kFatalErrorShowMs);
}

void FatalStop(const std::string& text, int64_t showMs) {
    // FatalStop has no cause, so only the text's lines go to standard error.
    SayWhyOnStandardError(text, {});
    ShowAndClose(text, showMs);
}
