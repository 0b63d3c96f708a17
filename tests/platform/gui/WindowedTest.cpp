/*
 * Compares a real window showing a form with the offscreen render of the same form. The parent run
 * builds the form with MakeForm and renders it with RenderClient. It then starts this test binary
 * again through the shell, with the child variable set and the X platform chosen, under xvfb-run
 * when DISPLAY is unset. The child shows the form, grabs its window and saves it as a PNG at the
 * path the variable holds. The parent loads that PNG and fails with the count and bounding box of
 * differing pixels; without a display or xvfb-run the test is skipped.
 */
#include "GuiTestUtil.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TEdit.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TGuiHost.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TPanel.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// A real window (under Xvfb when there is no display) shows exactly what the
// offscreen render of the same form gives. The test runs itself again as a
// child process on the X platform, which shows the form and grabs the screen.
namespace {

// Its value is the PNG path the child writes, and its presence alone makes a run the child.
constexpr const char* kChildVar = "SKYROW_GUI_WINDOWED_CHILD";

// Builds the same borderless 240x120 form in both processes, so the two images line up pixel for
// pixel.
std::unique_ptr<TForm> MakeForm() {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, 240, 120);
    form->SetColor(clBlack);
    auto* pad = TComponent::CreateOwned<TPanel>(form.get());
    pad->SetParent(form.get());
    pad->SetBounds(8, 8, 110, 60);
    pad->SetColor(clWhite);
    pad->SetBevelWidth(3);
    pad->Font().SetName("System");
    pad->SetCaption("DEPLOY");
    auto* label = TComponent::CreateOwned<TLabel>(form.get());
    label->SetParent(form.get());
    label->SetBounds(126, 10, 100, 20);
    label->Font().SetColor(clLime);
    label->Font().SetSize(12);
    label->SetCaption("Line 12");
    auto* edit = TComponent::CreateOwned<TEdit>(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(126, 40, 100, 21);
    edit->SetText("49.21");
    auto* button = TComponent::CreateOwned<TButton>(form.get());
    button->SetParent(form.get());
    button->SetBounds(126, 80, 75, 25);
    button->SetCaption("OK");
    return form;
}

// find returns npos after the last ':', which is clamped to the string end. The condition start <=
// size lets that last directory be checked too.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (std::filesystem::exists(dirs.substr(start, end - start) + "/" + program))
            return true;
        start = end + 1;
    }
    return false;
}

// In the child: show the form and grab what the X server shows.
void GrabWindow(const std::string& out) {
    auto form = MakeForm();
    form->Show();
    QWidget* window = form->WindowWidget();
    QElapsedTimer waited;
    waited.start();
    // Pumps events for up to 5 s until the window has a native handle and the server reports it
    // exposed.
    while ((!window->windowHandle() || !window->windowHandle()->isExposed()) &&
           waited.elapsed() < 5000)
        TGuiHost::ProcessMessages();
    // Grab until two grabs in a row agree: on a loaded machine the first
    // paint can take a while to reach the server.
    QImage shot;
    // Grabs every 20 ms for at most 250 rounds. A grab is accepted only from the eleventh round
    // on, when it equals the one before; otherwise the last grab is saved.
    for (int i = 0; i < 250; ++i) {
        TGuiHost::ProcessMessages();
        QThread::msleep(20);
        QImage next = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        if (i >= 10 && next == shot)
            break;
        shot = next;
    }
    // Converted to one fixed format before saving, so the parent always loads the same pixel
    // layout.
    shot.convertToFormat(QImage::Format_RGB32).save(QString::fromStdString(out), "PNG");
}

} // namespace

TEST(Windowed, RealWindowShowsWhatTheOffscreenRenderGives) {
    // The child does its grab and returns at once, so it never starts a child of its own.
    if (const char* out = std::getenv(kChildVar)) {
        GrabWindow(out);
        return;
    }
    // DISPLAY must be set and non-empty to count as a display.
    const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (!display && !OnPath("xvfb-run"))
        GTEST_SKIP() << "No display and no xvfb-run (package xvfb): the windowed check cannot run";

    auto form = MakeForm();
    form->Show();
    TBitmap expected;
    form->RenderClient(expected);

    const PxTestFolder folder;
    const std::string shotPath = folder.File("windowed_grab.png");
    const std::string logPath = folder.File("windowed_child.log");
    // Reads the running executable's path, so the child is exactly this binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Every path is single-quoted for the shell. xvfb-run -a picks a free server number, and its
    // 640x480 24-bit screen holds the 240x120 form.
    std::string command =
        std::string("env ") + kChildVar + "='" + shotPath + "' QT_QPA_PLATFORM=xcb ";
    if (!display)
        command += "xvfb-run -a -s '-screen 0 640x480x24' ";
    // The filter makes the child run only this test.
    command += "'" + self + "' --gtest_filter=Windowed.RealWindowShowsWhatTheOffscreenRenderGives";
    // All child output goes to the log, which is printed if the command's status is non-zero.
    command += " > '" + logPath + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the child said:\n"
                                               << PxTestFolder::Read(logPath);

    TBitmap grabbed;
    grabbed.LoadFromPng(shotPath);
    ASSERT_EQ(grabbed.Width(), expected.Width());
    ASSERT_EQ(grabbed.Height(), expected.Height());
    const long differ = guitest::DifferentPixels(grabbed, expected);
    if (differ != 0) {
        // The box starts inverted, with left at the width and right at -1, so the first differing
        // pixel sets it. Right and Bottom are exclusive.
        TRect box{expected.Width(), expected.Height(), -1, -1};
        for (int y = 0; y < expected.Height(); ++y)
            for (int x = 0; x < expected.Width(); ++x)
                if (grabbed.Image().pixel(x, y) != expected.Image().pixel(x, y))
                    box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                           std::max(box.Bottom, y + 1)};
        ADD_FAILURE() << differ << " pixels of the window grab " << shotPath
                      << " differ from the offscreen render, within (" << box.Left <<

            "," << box.Top << ")-(" << box.Right << "," << box.Bottom << ")";
    }
}
