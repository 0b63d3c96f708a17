/*
 * Execute first records with the dialog script that the dialog was shown. It uses a queued
 * scripted answer when there is one and opens the toolkit's dialog only otherwise. FileName is
 * changed only when a file is actually chosen.
 */
#include "platform/gui/TOpenDialog.h"

#include "platform/gui/GuiExceptions.h"
#include "platform/gui/QtGlue.h"
#include "platform/gui/TGuiHost.h"
#include "platform/gui/TScreen.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TDriveMap.h"

#include <QFileDialog>

namespace {

// "Text|*.txt|All|*.*" -> "Text (*.txt);;All (*.*)"
QString QtFilter(const std::string& filter) {
    QStringList parts = qtglue::ToQString(filter).split('|');
    QStringList out;
    // Description and pattern come in pairs, and an unpaired trailing part is dropped. ';' between
    // patterns becomes a space, which is what the toolkit's filter syntax expects.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + parts[i + 1].replace(';', ' ') + ")";
    return out.join(";;");
}

} // namespace

bool TOpenDialog::Execute() {
    TDialogScript& script = Screen().Script();
    script.RecordShown(title_.empty() ? "Open" : title_);
    if (script.HasOpenDialogAnswer()) {
        auto answer = script.TakeOpenDialogAnswer();
        // An empty scripted answer stands for Cancel.
        if (!answer)
            return false;
        fileName_ = *answer;
        return true;
    }
    if (!TGuiHost::Windowed())
        throw EGuiScriptError("No answer for the file dialog \"" + title_ + "\"");
    const QString chosen = QFileDialog::getOpenFileName(
        nullptr, qtglue::ToQString(title_), qtglue::ToQString(initialDir_), QtFilter(filter_));
    // An empty result means the user cancelled.
    if (chosen.isEmpty())
        return false;
    fileName_ = qtglue::FromQString(chosen);
    return true;
}
