/*
 * Appends a diagnostic line to Diagnostic.txt in the data root.
 */
#include "devices/DiagnosticFile.h"

#include "core/TSkyrowGlobals.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"

void AppendDiagnosticLine(const std::string& text) {
    const std::string& root = Globals().DataRoot;
    if (root.empty()) {
        return;
    }
    try {
        const std::string path = root + "\\Diagnostic.txt";
        const std::string line = text + "\r\n";
        const bool exists = FileExists(path);
        // An existing file is opened for writing and a missing one is created, both denying other
        // writers. The seek to the end then makes each call append.
        TFileStream file(path,
                         exists ? (fmOpenWrite | fmShareDenyWrite) : (fmCreate | fmShareDenyWrite));
        file.Seek(0, TSeekOrigin::soEnd);
        file.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    } catch (...) {
        // A diagnostic line is never worth stopping the device layer for.
    }
}
