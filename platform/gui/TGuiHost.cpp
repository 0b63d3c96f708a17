#include "platform/gui/TGuiHost.h"

#include "platform/app/TApplication.h"
#include "platform/gui/GuiExceptions.h"
#include "platform/gui/TFontMap.h"
#include "platform/gui/TQtEventPump.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The toolkit lives until the process ends: tearing Qt down during static
// destruction, after its own globals are gone, crashes. So it is never freed.
QApplication* g_app = nullptr;

TQtEventPump& Pump() {
    static TQtEventPump pump;
    return pump;
}

// Installs the pump on the current application object (tests may swap it).
void InstallPump() {
    if (Application && Application->EventPump() != &Pump())
        Application->SetEventPump(&Pump());
}

void LoadFonts() {
    static const char* const kFaces[] = {"DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",
                                         "DejaVuSerif.ttf",    "DejaVuSerif-Bold.ttf",
                                         "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"};
    const std::string folder = TFontMap::FontFolder();
    for (const char* face : kFaces) {
        const std::string path = folder + "/" + face;
        if (!std::filesystem::exists(path))
            throw EGuiError("Font file not found: " + path + " (package fonts-dejavu-core)");
        if (QFontDatabase::addApplicationFont(QString::fromStdString(path)) < 0)
            throw EGuiError("Font file could not be loaded: " + path);
    }
}

} // namespace

void TGuiHost::Start() {
    if (g_app || QCoreApplication::instance())
        return;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if ((!platform || !*platform) && (!display || !*display))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); !runtime || !*runtime) {
        // The toolkit wants a private runtime folder; make the one it would pick, quietly.
        const std::string dir = "/tmp/runtime-" + std::to_string(getuid());
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        if (!error) // otherwise the toolkit picks (and warns) itself
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    static int argc = 1;
    static char name[] = "skyrow";
    static char* argv[] = {name, nullptr};
    g_app = std::make_unique<QApplication>(argc, argv).release();
    QApplication::setQuitOnLastWindowClosed(false);
    LoadFonts();
    // The same look headless and windowed, on every desktop.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(
        static_cast<QFont::StyleStrategy>(QFont::NoAntialias | QFont::NoFontMerging));
    QApplication::setFont(font);
    InstallPump();
}

void TGuiHost::ProcessMessages() {
    Start();
    InstallPump();
    Application->ProcessMessages();
}

void TGuiHost::HandleMessage() {
    Start();
    InstallPump();
    Application->HandleMessage();
}

bool TGuiHost::Terminated() {
    return Application->Terminated();
}

void TGuiHost::Terminate() {
    Application->Terminate();
}

bool TGuiHost::Windowed() {
    Start();
    return QGuiApplication::platformName() != "offscreen";
}
