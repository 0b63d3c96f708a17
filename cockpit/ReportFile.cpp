/*
 * Writes report text as one CR LF-ended line per call, through a stream opened and closed inside
 * that call. Appending seeks to the end of an existing file or creates a new one; rewriting
 * creates the file afresh, so the old content is replaced.
 */
#include "cockpit/ReportFile.h"

#include "platform/os/FileSystem.h"
#include "platform/os/TFileStream.h"

namespace {

void WriteLine(TFileStream& file, const std::string& text) {
    const std::string line = text + "\r\n";
    file.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

} // namespace

void AppendReportText(const std::string& fileName, const std::string& text) {
    const uint32_t mode =
        FileExists(fileName) ? (fmOpenWrite | fmShareDenyWrite) : (fmCreate | fmShareDenyWrite);
    TFileStream file(fileName, mode);
    file.Seek(0, TSeekOrigin::soEnd);
    WriteLine(file, text);
}

void RewriteReportText(const std::string& fileName, const std::string& text) {
    TFileStream file(fileName, fmCreate | fmShareDenyWrite);
    WriteLine(file, text);
}
