#include "CockpitFixture.h"
#include "cockpit/CockpitErrors.h"
#include "core/TCoordConvert.h"
#include "display/TCurveNav.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// The navigation form with its instruments: the point-navigation panel shown.
class InstrumentTicksTest : public CockpitTest {
protected:
    void SetUp() override {
        handler = TComponent::CreateOwned<TVisPanelHandler>(form.get());
        form->Instruments = std::make_unique<TNavInstruments>(form.get());
        instruments().PanelHandler = handler;
        instruments().SetInstruments(KindBit(ikPointNav));
        handler->ShowPanel(12);
        TCoordConvert& c = converter();
        c.SetOrigin({49.21, -122.69, 0, 0});
        c.CurrentFix = {49.21, -122.69, 0, gps->GetGPSNow()};
        c.CurrentTrack = {90, 8, gps->GetGPSNow()};
        c.CorrectedCompassHeading = 180;
    }

    TNavInstruments& instruments() { return *form->Instruments; }
    TCoordConvert& converter() { return *instruments().Converter; }

    TVisPanelHandler* handler = nullptr;
};

} // namespace

TEST_F(InstrumentTicksTest, ExtrapolationHandsTrackAndHeadingToTheInstruments) {
    form->fExtrapolateProc();
    EXPECT_FALSE(converter().ExtrapolationStale);
    EXPECT_NEAR(instruments().TrackVector.X, 1, 1e-6);
    EXPECT_NEAR(instruments().TrackVector.Y, 0, 1e-6);
    EXPECT_NEAR(instruments().HeadingVector.X, 0, 1e-6);
    EXPECT_NEAR(instruments().HeadingVector.Y, -1, 1e-6);

    // A fix too old to extrapolate from leaves the directions as they were.
    converter().PreviousTrack.Time = converter().CurrentTrack.Time;
    converter().CurrentFix.Time -= 5.0 / 86400;
    converter().CurrentTrack.Heading = 0;
    form->fExtrapolateProc();
    EXPECT_TRUE(converter().ExtrapolationStale);
    EXPECT_NEAR(instruments().TrackVector.X, 1, 1e-6);
}

TEST_F(InstrumentTicksTest, InstrumentTickDrawsTheVisiblePanelAndReportsFailures) {
    TCurveNav& panel = *instruments().PointNav;
    instruments().setGPSStatus(2);
    form->fExtrapolateProc();
    form->StatusFlags = 0;
    form->fRunInstruments();
    EXPECT_TRUE(panel.GuidanceShown);
    EXPECT_EQ(panel.Speed, 8);

    // Without a position the panel is still drawn, with its warning.
    instruments().setGPSStatus(0);
    form->StatusFlags = TFormFlight_Bag::sfNoPosition;
    form->fRunInstruments();
    EXPECT_FALSE(panel.GuidanceShown);

    // A failing draw is the form's error, naming the step that failed.
    instruments().setGPSStatus(2);
    panel.SetTrackLoaded(true);
    converter().ExtrapolatedPosition.Longitude = 1e12;
    try {
        form->fRunInstruments();
        FAIL() << "no error";
    } catch (const EMainFormError& e) {
        EXPECT_EQ(e.Message().rfind("At 4: ", 0), 0u) << e.Message();
        EXPECT_TRUE(e.Message().ends_with(":fRunInstruments")) << e.Message();
    }
    // The busy mark is released after a failure.
    panel.SetTrackLoaded(false);
    form->fRunInstruments();
    EXPECT_TRUE(panel.GuidanceShown);
}
