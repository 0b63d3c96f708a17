#include "PointNavFixture.h"
#include "core/TDataModuleAg.h"
#include "display/TFlyFieldPnl.h"
#include "display/TNavInstruments.h"
#include "display/TVisPanelHandler.h"

#include <gtest/gtest.h>

namespace {

// The field view as instrument kind 4: made on the form with the manager's
// coordinate state and the job's customer, fed the receiver's state, shown
// through panel 23 and freed with its kind.
class FieldViewKind : public PointNavFixture {
protected:
    FieldViewKind() {
        jobs.CurrentCustomerID = 17;
        instruments.PanelHandler = &handler;
        instruments.JobModule = &jobs;
        instruments.MovingMapFactory = nullptr;
    }

    TDataModuleAg jobs{nullptr};
    TVisPanelHandler handler{&form};
    TNavInstruments instruments{&form};
};

TEST_F(FieldViewKind, IsMadeFedShownAndFreedWithItsKind) {
    instruments.SetInstruments(KindBit(ikFieldView));
    TFlyFieldPnl* view = instruments.FieldView;
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(HasKind(instruments.Kinds, ikFieldView));
    EXPECT_EQ(view->Parent(), &form);
    EXPECT_EQ(view->Converter, instruments.Converter.get());
    EXPECT_EQ(view->CustomerID, 17);

    instruments.setGPSStatus(0);
    instruments.SetReceiverNotSending(true);
    EXPECT_EQ(view->GPSStatus(), 0);
    EXPECT_TRUE(view->ReceiverNotSending);

    handler.RegisterPanel(2, nullptr, [](bool) {});
    handler.ShowPanel(23);
    EXPECT_TRUE(view->Visible());
    handler.ShowPanel(2);
    EXPECT_FALSE(view->Visible());

    instruments.SetInstruments(0);
    EXPECT_EQ(instruments.FieldView, nullptr);
    EXPECT_FALSE(handler.IsRegistered(23));
}

} // namespace
