#pragma once

#include <string>

// Appends one line (CR LF) to Diagnostic.txt in the data root, where the
// receiver diagnostics of the cockpit also go. Nothing happens while no data
// root is set; a line that cannot be written is lost silently.
void AppendDiagnosticLine(const std::string& text);
