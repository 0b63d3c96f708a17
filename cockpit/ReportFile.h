#pragma once

#include <string>

// The cockpit's report and diagnostic text files: each write opens the file,
// writes and closes it again, so a report is complete on the card as soon as
// the call returns. Both raise the file layer's exceptions when the file
// cannot be opened or written.

// Appends the text and CR LF, creating the file when it is missing.
void AppendReportText(const std::string& fileName, const std::string& text);
// Replaces what the file holds by the text and CR LF.
void RewriteReportText(const std::string& fileName, const std::string& text);
