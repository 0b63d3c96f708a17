#include "platform/app/TApplication.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TScreenshots.h"
#include "tests/platform/paradox/PxTestFolder.h"

#include <QImage>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Visible forms are saved under their names, hidden ones are left out, and
// the timer takes further rounds from the main loop.
TEST(Screenshots, SavesTheVisibleFormsEachRound) {
    const PxTestFolder scratch;
    const std::filesystem::path folder = scratch.File("shots");
    TForm shown(nullptr);
    shown.SetName("Cockpit");
    shown.SetBounds(0, 0, 320, 240);
    shown.Show();
    TForm hidden(nullptr);
    hidden.SetName("Hidden");

    TScreenshots shots(folder.string(), 20);
    const auto first = shots.TakeRound();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (folder / "Cockpit-001.png").string());
    EXPECT_FALSE(QImage(QString::fromStdString(first[0])).isNull());

    // The loop runs until the timer has taken a second round (or gives up).
    TTimer stop(nullptr);
    stop.SetInterval(10);
    int ticks = 0;
    stop.OnTimer = [&](TObject*) {
        if (shots.Written().size() >= 2 || ++ticks > 500)
            Application->Terminate();
    };
    Application->Run();
    EXPECT_GE(shots.Written().size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(folder / "Cockpit-002.png"));
}

} // namespace
