#pragma once

#include <cstdint>
#include <exception>
#include <string>

// What the cockpit's job, navpoint, pad and trigger handlers tell the pilot
// through the warning form.

// Keeps the warning form (when there is one) open for `ms` more.
void KeepWarningOpen(int64_t ms);

// Logs a failure the cockpit lives with and tells the pilot `text`.
void ReportAndContinue(const std::string& text, const std::exception& e);
