/*
 * Tests TButtonLoader on a button pad placed on a form. Each test writes pad text into the button
 * folder, builds a loader whose key events are recorded as "down" or "up" plus the key code, and
 * drives the port handler by advancing the virtual clock and calling fCheckPadTimerCode directly.
 * The exception is one test that runs the real polling thread. Inputs writes presses into the two
 * port registers active-low. The tests check the pages and faces loaded from the tables, parse
 * errors, how stick keys are delivered and repeated, how the thread ends, and the messages of
 * failures.
 */
#include "cockpit/TButtonLoader.h"
#include "cockpit/TButtonPadText.h"
#include "cockpit/TButtonPanel.h"
#include "cockpit/TLocalSpeedButton.h"
#include "core/TGPSClock.h"
#include "devices/TlptCtrl.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TImage.h"
#include "platform/portio/TPortScript.h"
#include "tests/core/CoreFixture.h"
#include "tests/devices/SwitchPresses.h"
#include "tests/platform/os/Eventually.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace switchtest;

namespace {

// The loader names its folder in drive form; the fixture makes the same folder in the sandbox as
// "C/bag_butt".
const std::string kButtonFolder = "C:\\bag_butt";

class ButtonLoaderTest : public CoreTest {
protected:
    ButtonLoaderTest() {
        sandbox.MakeFolder("C/bag_butt");
        // Points the loader's timing at the fixture's virtual clock; the destructor clears this
        // again because gps dies with the fixture.
        globals->GPSClock = &gps;
        form.SetBounds(0, 0, 320, 240);
        pad = TComponent::CreateOwned<TButtonPanel>(&form);
        pad->SetParent(&form);
        pad->SetBounds(0, 18, 280, 220);
        // Lets a state index be stored again, so loading the same page twice replaces it instead
        // of being ignored.
        pad->OverwriteStates = true;
        // The default face is the cell less 8 pixels each way, the size of a button's image,
        // filled white.
        TBitmap face(pad->CellWidth() - 8, pad->CellHeight() - 8, pf1bit);
        face.Canvas()->Brush = TBrush{clWhite, bsSolid};
        face.Canvas()->FillRect(Rect(0, 0, face.Width(), face.Height()));
        pad->SetDefaultBitmap(face);
        // Every bit high means nothing is pressed, since the port inputs are active-low.
        Inputs(None);
    }

    ~ButtonLoaderTest() override {
        // The polling thread is stopped before the loader is freed, so no tick runs against a
        // destroyed loader.
        if (loader != nullptr)
            loader->StopPortThread();
        loader.reset();
        globals->GPSClock = nullptr;
    }

    void WriteCard(const std::string& text) { TButtonPadText::Parse(text).Write(kButtonFolder); }
    void WriteCardFromData() {
        TButtonPadText::Load(std::string(SKYROW_SOURCE_DIR) + "/data/buttonpad.txt")
            .Write(kButtonFolder);
    }

    void MakeLoader() {
        loader = std::make_unique<TButtonLoader>(&form, pad, kButtonFolder);
        // Both handlers funnel into Record, which checks that the loader is the sender and that no
        // shift state is set.
        loader->OnKeyDown = [this](TObject* sender, WORD& key, TShiftState shift) {
            Record(sender, "down", key, shift);
        };
        loader->OnKeyUp = [this](TObject* sender, WORD& key, TShiftState shift) {
            Record(sender, "up", key, shift);
        };
    }

    void Record(TObject* sender, const char* what, WORD key, TShiftState shift) {
        EXPECT_EQ(sender, loader.get());
        EXPECT_EQ(shift, 0u);
        // The lock is needed because the polling-thread test delivers keys from another thread
        // while the test thread takes them.
        std::lock_guard<std::mutex> hold(keysLock);
        keys.push_back(std::string(what) + std::to_string(key));
    }

    std::vector<std::string> TakeKeys() {
        std::lock_guard<std::mutex> hold(keysLock);
        // Returns the keys gathered so far and empties the list, so each check sees only what
        // arrived since the last take.
        return std::exchange(keys, {});
    }

    void Inputs(TPress pressed) {
        // A pressed bit is cleared: pressed.A of 0x01 writes 0xFE.
        ports->SetRegister(TlptCtrl::PortA, static_cast<uint8_t>(0xFF & ~pressed.A));
        ports->SetRegister(TlptCtrl::PortB, static_cast<uint8_t>(0xFF & ~pressed.B));
    }

    // Ticks of the polling thread's handler, 10 ms apart on the virtual clock.
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the handler runs, so each call sees 10 ms more of virtual
            // time than the previous one.
            clock.Advance(TPortThread::PeriodMs);
            loader->fCheckPadTimerCode();
        }
    }

    // Reads the button record of the state the pad is showing, not the stored table row.
    const TPadButton& Face(int location) const { return pad->DisplayedState().Buttons[location]; }
    TColor Pixel(int location, int x, int y) const {
        return pad->Button(static_cast<TButtonPositions>(location))
            ->Image()
            .Picture()
            ->Canvas()
            ->Pixel(x, y);
    }

    // Built on the CoreTest clock, so advancing that clock moves GPS time as well.
    TGPSClock gps{clock};
    TForm form{nullptr};
    // Owned by the form (CreateOwned), so this pointer is never deleted here.
    TButtonPanel* pad = nullptr;
    std::unique_ptr<TButtonLoader> loader;
    std::mutex keysLock;
    std::vector<std::string> keys;
};

TEST_F(ButtonLoaderTest, ThePadPagesLoadFromTheTablesOfAFreshCard) {
    WriteCardFromData();
    MakeLoader();
    loader->LoadImages();
    // The two arguments match the two numbers of a "state" row, as the card in the next test shows
    // with "state 7 1" and LoadPadState(7, 1).
    loader->LoadPadState(25, 1);
    EXPECT_EQ(pad->selectedState(), 1);
    EXPECT_EQ(pad->existingButtons(), PadSet({bpUM, bpML, bpMM, bpMR, bpLM}));
    EXPECT_EQ(Face(bpUM).FaceText, "Areas");
    EXPECT_EQ(Face(bpML).FaceText, "QUIT");
    EXPECT_EQ(Face(bpML).TextFont, "Arial");
    EXPECT_EQ(Face(bpML).FontSize, 11);
    EXPECT_TRUE(Face(bpML).HasGlyph);
    EXPECT_EQ(Face(bpML).GlyphIndex, 2);
    // The corners carry the cockpit's status texts, not buttons.
    EXPECT_FALSE(Face(bpUL).Enabled);
    EXPECT_EQ(Face(bpUL).FaceText, "none assigned");
    EXPECT_EQ(Face(bpUL).GlyphIndex, 1);

    loader->LoadPadState(25, 3);
    EXPECT_EQ(pad->DisplayedState().StateName, "Bags");
    EXPECT_EQ(Face(bpML).FaceText, "Deploy");
    EXPECT_EQ(Face(bpMR).FaceText, "Retrieve");
    // The deploy glyph's arrow tip and its rounded frame are on the button.
    EXPECT_EQ(Pixel(bpML, 40, 4), clBlack);
    EXPECT_EQ(Pixel(bpML, 40, 60), clBlack);
    EXPECT_EQ(Pixel(bpML, 1, 30), clBlack);
    EXPECT_EQ(Pixel(bpML, 10, 50), clWhite);

    // A state the table does not hold leaves the pad as it was.
    loader->LoadPadState(25, 9);
    loader->LoadPadState(26, 1);
    EXPECT_EQ(pad->selectedState(), 3);
    loader->LoadPadState(25, 4);
    // State 4 defines only three locations, and the pad drops the other two that state 3 showed.
    EXPECT_EQ(pad->existingButtons(), PadSet({bpUM, bpML, bpMR}));
}

TEST_F(ButtonLoaderTest, MissingRowsGiveEmptyOrAbsentButtons) {
    // Two images share ID 5; button 1 uses glyph 5 at size 12 with "-" as its font; the state
    // places button 1 at bpUL and bpLR (disabled) and a button 99 that has no row.
    WriteCard("image 5 4 4 first\n|####\n"
              "image 5 4 4 second, replaces the first\n"
              "button 1 5 12 - \"Go\" go\n"
              "state 7 1 latched Some buttons\n"
              "bpUL 1\nbpMM 99\nbpLR 1 disabled\n");
    MakeLoader();
    loader->LoadImages();
    loader->LoadPadState(7, 1);
    // Only enabled locations count, so the disabled bpLR is absent although its row exists.
    EXPECT_EQ(pad->existingButtons(), PadSet({bpUL, bpMM}));
    // The later image of an ID wins: the glyph is white.
    EXPECT_EQ(Pixel(bpUL, 0, 0), clWhite);
    // A "-" font in the button row leaves the face's font empty.
    EXPECT_EQ(Face(bpUL).TextFont, "");
    // A button index without its row: an enabled, empty face.
    EXPECT_TRUE(Face(bpMM).Enabled);
    EXPECT_EQ(Face(bpMM).GlyphIndex, -1);
    EXPECT_FALSE(Face(bpMM).HasText);
    EXPECT_FALSE(Face(bpLR).Enabled);

    // No location rows at all: nothing is shown.
    WriteCard("state 7 2 momentary Empty\n");
    loader->LoadPadState(7, 2);
    EXPECT_EQ(pad->selectedState(), 2);
    EXPECT_TRUE(pad->DisplayedState().Momentary);
    // Zero is the empty set: the state exists and is selected, but no location is shown.
    EXPECT_EQ(pad->existingButtons(), 0);
}

TEST_F(ButtonLoaderTest, MistakesInTheTextNameTheirLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"|##\n", "line 1: drawing outside an image"},
        {"image 1 0 4 x\n", "line 1: an image is 1 to 1024"},
        {"button 1 - 12 Arial Go\n", "line 1: expected a caption in double quotes"},
        {"state 1 1 latched A\nbpXX 3\n", "line 2: unknown keyword 'bpXX'"},
        {"bpUL 3\n", "line 1: a location outside a state"},
        {"state 1 1 sticky A\n", "line 1: expected momentary or latched"},
    };
    // Each text must throw EButtonPadText; rfind with position 0 checks that the message starts
    // with the expected "line N:" text.
    for (const auto& [text, message] : cases) {
        try {
            TButtonPadText::Parse(text);
            // Reached only when Parse accepted text that is bad.
            ADD_FAILURE() << "no error for " << text;
        } catch (const EButtonPadText& e) {
            EXPECT_EQ(e.Message().rfind(message, 0), 0u) << e.Message();
        }
    }
}

TEST_F(ButtonLoaderTest, StickKeysArriveAsKeyUpOfEnterThenTheKeyDown) {
    // An empty card is enough to build the loader; the pad tables do not matter for key delivery.
    WriteCard("");
    MakeLoader();
    // The expected key codes below assume the New port layout.
    ASSERT_EQ(loader->LptCtrl()->Layout(), TLptLayout::New);
    struct TCase {
        const char* name;
        TPress pressed;
        std::vector<std::string> first; // the first tick: change event, then debounce path
    };
    const TCase cases[] = {
        {"fire", Fire, {"up13", "down13", "up13", "down13"}},
        {"window", Window, {"up13", "down101", "up13", "down101"}},
        {"up", Up, {"up13", "down38", "up13", "down38"}},
        {"left", Left, {"up13", "down37", "up13", "down37"}},
        {"right", Right, {"up13", "down39", "up13", "down39"}},
        {"down", Down, {"up13", "down40", "up13", "down40"}},
        {"diagonal", Up | Left, {"up13", "up13"}},
        {"window off centre", Window | Right, {"up13", "down39", "up13", "down39"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs(c.pressed);
        Ticks(1);
        EXPECT_EQ(TakeKeys(), c.first);
        Inputs(None);
        // Five ticks are 50 ms, so the release is past the debounce window, and only one Enter
        // key-up follows.
        Ticks(5); // released, and past the debounce window
        EXPECT_EQ(TakeKeys(), (std::vector<std::string>{"up13"}));
    }
}

TEST_F(ButtonLoaderTest, AHeldKeyRepeatsEveryFortyMillisecondsOnlyForPortKeys) {
    WriteCard("");
    MakeLoader();
    Inputs(Fire);
    Ticks(1);
    // The four deliveries of the first tick, as in the previous test.
    EXPECT_EQ(TakeKeys().size(), 4u);
    std::vector<int> repeats; // ms after the press of each further delivery
    for (int t = 20; t <= 100; t += 10) {
        Ticks(1);
        if (!TakeKeys().empty())
            repeats.push_back(t - 10);
    }
    EXPECT_EQ(repeats, (std::vector<int>{40, 80}));
    Inputs(None);
    Ticks(1);
    EXPECT_EQ(TakeKeys(), (std::vector<std::string>{"up13"}));

    // Keyboard or joystick input: the port is still read, nothing is delivered.
    uint8_t source = 2;
    // Any source other than 0 stops delivery; the loader keeps reading the port, as the stick and
    // trigger checks show.
    loader->GetInputSource = [&] { return source; };
    Inputs(Up);
    // Overwrites port A after Inputs(Up), leaving only bit 5 low.
    ports->SetRegister(TlptCtrl::PortA, static_cast<uint8_t>(0xFF & ~(1 << 5))); // spray off
    Ticks(6);
    EXPECT_TRUE(TakeKeys().empty());
    EXPECT_EQ(loader->LptCtrl()->StickPosition(), 2);
    EXPECT_NE(loader->LptCtrl()->TriggerEvents() & TlptCtrl::teSprayOff, 0);
    source = 0; // still held: delivered once the last debounce window has passed
    Ticks(4);
    EXPECT_EQ(TakeKeys(), (std::vector<std::string>{"up13", "down38"}));
}

TEST_F(ButtonLoaderTest, ThePollingThreadDeliversScriptedKeysAndReportsItsEnd) {
    WriteCard("");
    MakeLoader();
    // Making the loader wrote to the same registers, so they are reset to "nothing pressed" before
    // the script runs.
    Inputs(None); // the loader's data byte went to the same ports
    int ends = 0;
    loader->OnPortThreadTerminate = [&](TObject* sender) {
        EXPECT_EQ(sender, loader.get());
        ++ends;
    };
    // The stick goes down 15 ms from now and comes back 35 ms from now.
    ports->Load(TPortScript::Parse("at 15 bit 0x78 0 0\nat 35 bit 0x78 0 1\n", "test"));
    // Atomic because the polling thread increments it while the test thread reads it.
    std::atomic<int> ticks{0};
    TPortThread& thread = *loader->PortThread();
    // Replaces the thread's tick so each tick both runs the handler and is counted.
    thread.OnTick = [&] {
        loader->fCheckPadTimerCode();
        ++ticks;
    };
    thread.Start();
    for (int tick = 1; tick <= 5; ++tick) {
        // Waits until the thread blocks on the clock before advancing, so each 10 ms step wakes
        // exactly one tick.
        clock.WaitForTimedWaiters(1);
        clock.Advance(TPortThread::PeriodMs);
        Eventually([&] { return ticks >= tick; });
        // Exactly this tick ran, not one more, so each tick happens at a known virtual time.
        ASSERT_EQ(ticks, tick);
    }
    // Ticks fall at 10 to 50 ms. The 20 ms tick sees the 15 ms press and gives the four first-tick
    // keys, and the 40 ms tick sees the 35 ms release and gives one key-up. The 30 and 50 ms ticks
    // give nothing, since the next repeat would come at 60 ms.
    EXPECT_EQ(TakeKeys(), (std::vector<std::string>{"up13", "down40", "up13", "down40", "up13"}));
    loader->StopPortThread();
    EXPECT_EQ(loader->PortThread(), nullptr);
    // The terminate handler ran exactly once, with the loader as sender.
    EXPECT_EQ(ends, 1);
}

TEST_F(ButtonLoaderTest, FailuresNameTheirPlace) {
    WriteCard("");
    // With the port driver shut down, building the loader must fail and name where it failed.
    TWinIo::Instance().Shutdown();
    try {
        MakeLoader();
        FAIL() << "no error";
    } catch (const EButtonLoaderError& e) {
        EXPECT_NE(e.Message().find(":initLPTPorts:ButLoad. create"), std::string::npos)
            << e.Message();
    }
    TWinIo::Instance().Initialize();
    MakeLoader();
    // The press is set before the shutdown, so a tick that works afterwards sees it.
    Inputs(Fire);
    TWinIo::Instance().Shutdown();
    try {
        loader->fCheckPadTimerCode();
        FAIL() << "no error";
    } catch (const EButtonLoaderError& e) {
        EXPECT_NE(e.Message().find(":fCheckPadTimerCode"), std::string::npos) << e.Message();
    }
    // The next tick is not blocked by the failure.
    TWinIo::Instance().Initialize();
    loader->fCheckPadTimerCode();
    // Four keys are the first-tick pattern: the failed tick did not record the press, so the next
    // tick treats it as new.
    EXPECT_EQ(TakeKeys().size(), 4u);
}

} // namespace
