#include "display/TVisPanelHandler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Registers panels whose show procedures log "+id" and "-id".
struct PanelLog {
    TVisPanelHandler handler{nullptr};
    std::vector<std::string> log;

    void Register(std::initializer_list<unsigned> ids) {
        for (unsigned id : ids)
            handler.RegisterPanel(static_cast<uint8_t>(id), nullptr, [this, id](bool show) {
                log.push_back((show ? "+" : "-") + std::to_string(id));
            });
    }
    // The show calls only (hides left out).
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const auto& entry : log)
            if (entry[0] == '+')
                out.push_back(entry);
        return out;
    }
};

} // namespace

TEST(VisPanelHandler, EmptyCycleFallsBackToPanelTwo) {
    PanelLog p;
    EXPECT_THROW(p.handler.ShowNextPanel(0), ENoRegisteredPanels);
    p.Register({2, 12});
    int changes = 0;
    p.handler.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &p.handler);
        ++changes;
    };
    p.handler.ShowNextPanel(0);
    EXPECT_EQ(p.handler.CurrentPanel, 2);
    EXPECT_EQ(p.handler.CycleSet, PanelSet({2}));
    EXPECT_EQ(p.Shown(), std::vector<std::string>{"+2"});
    EXPECT_EQ(changes, 1);
}

TEST(VisPanelHandler, NextPanelWrapsAndSkips) {
    PanelLog p;
    p.Register({1, 12});
    p.handler.AddSetToCycle(PanelSet({1, 12}));
    p.handler.ShowPanel(12);
    p.handler.ShowNextPanel(0);
    EXPECT_EQ(p.handler.CurrentPanel, 1); // past 24 back to 0, then 1
    p.handler.ShowNextPanel(0);
    EXPECT_EQ(p.handler.CurrentPanel, 12);

    // Alone in the cycle: 25 steps come back to it and it is shown again.
    p.handler.RemoveFromCycle(1);
    p.log.clear();
    p.handler.ShowNextPanel(0);
    EXPECT_EQ(p.Shown(), std::vector<std::string>{"+12"});

    // Skipped: nothing is shown or hidden and the current panel stays.
    p.log.clear();
    p.handler.ShowNextPanel(PanelSet({12}));
    EXPECT_TRUE(p.log.empty());
    EXPECT_EQ(p.handler.CurrentPanel, 12);
}

TEST(VisPanelHandler, NextPanelEventMayChooseAnotherPanel) {
    PanelLog p;
    p.Register({12, 13});
    p.handler.AddSetToCycle(PanelSet({12, 13}));
    p.handler.ShowPanel(12);
    p.handler.OnNextPanel = [](uint8_t oldId, uint8_t& newId) {
        EXPECT_EQ(oldId, 12);
        EXPECT_EQ(newId, 13);
        newId = 12;
    };
    p.log.clear();
    p.handler.ShowNextPanel(0);
    EXPECT_EQ(p.handler.CurrentPanel, 12);
    EXPECT_EQ(p.Shown(), std::vector<std::string>{"+12"});
}

TEST(VisPanelHandler, ShowHidesEveryOtherPanelFirst) {
    PanelLog p;
    p.Register({0, 9, 24});
    p.handler.ShowPanel(9);
    EXPECT_EQ(p.log, (std::vector<std::string>{"-0", "-9", "-24", "+9"}));
}

TEST(VisPanelHandler, CycleMembershipErrors) {
    PanelLog p;
    p.Register({1});
    try {
        p.handler.AddSetToCycle(PanelSet({1, 5}));
        FAIL() << "5 is not registered";
    } catch (const EPanelNotRegistered& e) {
        EXPECT_STREQ(e.what(),
                     "An attempt to set panel: 5 when this panel has not been registered yet");
    }
    EXPECT_EQ(p.handler.CycleSet, PanelSet({1}));
    EXPECT_THROW(p.handler.AddToCycle(40), EPanelNotRegistered);

    // Showing a panel without a show procedure raises before anything is hidden.
    p.log.clear();
    EXPECT_THROW(p.handler.ShowPanel(3), EPanelNotRegistered);
    p.handler.ClearPanels(); // the id stays registered, its procedure goes
    EXPECT_TRUE(p.handler.IsRegistered(1));
    EXPECT_THROW(p.handler.ShowPanel(1), EPanelNotRegistered);
    EXPECT_TRUE(p.log.empty());
}

TEST(VisPanelHandler, RemovingTheVisiblePanelHidesIt) {
    PanelLog p;
    p.Register({1, 12});
    p.handler.AddSetToCycle(PanelSet({1, 12}));
    p.handler.ShowPanel(12);
    p.log.clear();
    p.handler.RemoveFromCycle(1); // not visible: only the set changes
    EXPECT_TRUE(p.log.empty());
    p.handler.RemoveFromCycle(12);
    EXPECT_EQ(p.log, std::vector<std::string>{"-12"});
    EXPECT_EQ(p.handler.CycleSet, 0u);

    p.handler.UnregisterPanel(12); // the cycle set is not touched by unregistering
    EXPECT_FALSE(p.handler.IsRegistered(12));
}
