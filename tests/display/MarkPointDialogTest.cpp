/*
 * Tests TdlgMarkPoint, the dialog for entering a latitude and longitude either as decimal degrees
 * in a plain edit or as degrees, minutes and seconds in a masked edit. The North/South and
 * East/West choosers supply the sign. The fixture gives each test its own dialog and clears the
 * screen script around it. Choose and Retype imitate the operator, so focus changes and typed keys
 * go through the same handlers. ParseDegMinSec reads either mask length.
 */
#include "display/TdlgMarkPoint.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TMaskEdit.h"
#include "platform/gui/TScreen.h"
#include "platform/gui/VirtualKeys.h"
#include "platform/rtl/EConvertError.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct MarkPointDialogTest : ::testing::Test {
    TdlgMarkPoint dlg{nullptr};

    void SetUp() override { Screen().Script().Clear(); }
    void TearDown() override { Screen().Script().Clear(); }

    // A click on a chooser takes the focus from the edit first.
    static void Choose(TComboBox* box, int index) {
        box->SetFocus();
        box->SelectByUser(index);
    }
    // Format index 1 is degrees/minutes/seconds; index 0 is decimal.
    void UseDegrees() { Choose(dlg.CboAngleFormat, 1); }
    // Replaces an edit's content by typing, as the operator does.
    static void Retype(TMaskEdit* edit, const std::string& text) {
        // Cleared first so the typed keys are the edit's whole content.
        edit->SetText("");
        edit->SetFocus();
        Screen().Keyboard().Type(text);
    }
};

} // namespace

TEST_F(MarkPointDialogTest, StartsInDecimalDegreesNorthAndWest) {
    EXPECT_EQ(dlg.Caption(), "Entering a Geographical Point");
    EXPECT_EQ(dlg.CboAngleFormat->Text(), "Decimal Degrees");
    EXPECT_FALSE(dlg.MaskEditLati->IsMasked());
    EXPECT_EQ(dlg.MaskEditLati->Text(), "0.000000");
    EXPECT_EQ(dlg.ComboBoxNorthSouth->Text(), "North");
    EXPECT_EQ(dlg.ComboBoxEastWest->Text(), "West");
    EXPECT_FALSE(dlg.HelpBtn->Visible());
}

TEST_F(MarkPointDialogTest, DegreeFormatShowsAndReadsBackTheValues) {
    UseDegrees();
    dlg.SetLatitude(-49.5);
    dlg.SetLongitude(123.2534);
    // 0.2534 degrees is 15.204 minutes: 15 m and 0.204 × 60 = 12.24 s. A negative latitude shows
    // as South.
    EXPECT_EQ(dlg.MaskEditLati->EditText(), "49 Deg 30 Min 00.000 Sec");
    EXPECT_EQ(dlg.ComboBoxNorthSouth->Text(), "South");
    EXPECT_EQ(dlg.MaskEditLongi->EditText(), "123 Deg 15 Min 12.240 Sec");
    EXPECT_EQ(dlg.ComboBoxEastWest->Text(), "East");

    Screen().Script().OnNextModal([](TForm& form) {
        auto& d = dynamic_cast<TdlgMarkPoint&>(form);
        d.OKBtn->Click();
    });
    // Zeroing the fields means OK must read the values back from the edits.
    dlg.Latitude = dlg.Longitude = 0; // only the edits count from here
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_DOUBLE_EQ(dlg.Latitude, -49.5);
    EXPECT_NEAR(dlg.Longitude, 123.2534, 1e-6);
}

TEST_F(MarkPointDialogTest, FormatAndHemisphereSwitchesKeepTheValue) {
    dlg.SetLatitude(12.75);
    dlg.SetLongitude(-8.125);
    UseDegrees();
    EXPECT_TRUE(dlg.MaskEditLati->IsMasked());
    EXPECT_EQ(dlg.MaskEditLati->EditText(), "12 Deg 45 Min 00.000 Sec");
    dlg.CboAngleFormat->SelectByUser(0);
    EXPECT_EQ(dlg.MaskEditLati->Text(), "12.750000");
    EXPECT_EQ(dlg.MaskEditLongi->Text(), "8.125000");
    EXPECT_EQ(dlg.ComboBoxEastWest->Text(), "West");

    // Hemisphere index 0 is South and East is index 1. Switching only changes the sign; the text
    // stays the same.
    dlg.ComboBoxNorthSouth->SelectByUser(0); // South
    EXPECT_DOUBLE_EQ(dlg.Latitude, -12.75);
    EXPECT_EQ(dlg.MaskEditLati->Text(), "12.750000");
    dlg.ComboBoxEastWest->SelectByUser(1); // East
    EXPECT_DOUBLE_EQ(dlg.Longitude, 8.125);
    // Choosing East again does not flip the sign back.
    dlg.ComboBoxEastWest->SelectByUser(1);
    EXPECT_DOUBLE_EQ(dlg.Longitude, 8.125);
}

TEST_F(MarkPointDialogTest, TypedEntriesAreReadWithTheirHemisphere) {
    Screen().Script().OnNextModal([this](TForm&) {
        Retype(dlg.MaskEditLati, "33.5");
        Choose(dlg.ComboBoxNorthSouth, 0);
        Retype(dlg.MaskEditLongi, "151.25");
        Choose(dlg.ComboBoxEastWest, 1);
        Screen().Keyboard().Press(VK_RETURN);
    });
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_DOUBLE_EQ(dlg.Latitude, -33.5);
    EXPECT_DOUBLE_EQ(dlg.Longitude, 151.25);

    // Typed digit by digit into the mask; positions left empty show and read as 0.
    Screen().Script().OnNextModal([this](TForm&) {
        // The hemisphere choosers keep South and East from the first run. "4930" fills 49° 30'
        // with the rest zero, and "00730152" fills 007° 30' 15.200".
        UseDegrees();
        Retype(dlg.MaskEditLati, "4930");
        Retype(dlg.MaskEditLongi, "00730152");
        dlg.OKBtn->Click();
    });
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_EQ(dlg.MaskEditLati->EditText(), "49 Deg 30 Min 00.000 Sec");
    EXPECT_DOUBLE_EQ(dlg.Latitude, -49.5);
    EXPECT_NEAR(dlg.Longitude, 7.5 + 15.2 / 3600, 1e-9);
}

TEST_F(MarkPointDialogTest, BadEntriesKeepTheDialogOpen) {
    Screen().Script().OnNextModal([this](TForm& form) {
        // An 'o' in place of a zero fails conversion, and the dialog stays open with no modal
        // result.
        Retype(dlg.MaskEditLati, "1o.5");
        EXPECT_THROW(dlg.OKBtn->Click(), EConvertError);
        EXPECT_EQ(form.ModalResult(), mrNone);
        Retype(dlg.MaskEditLati, "95");
        EXPECT_THROW(dlg.OKBtn->Click(), EMarkPointError);
        Retype(dlg.MaskEditLati, "9");
        Retype(dlg.MaskEditLongi, "180.5");
        // 180.5 is rejected when the focus leaves the longitude edit.
        EXPECT_THROW(dlg.MaskEditLati->SetFocus(), EMarkPointError); // leaving the edit
        EXPECT_EQ(form.ModalResult(), mrNone);
        dlg.CancelBtn->Click();
    });
    EXPECT_EQ(dlg.ShowModal(), mrCancel);
}

// Worked case: 05° 06' 36" is 5 + 6/60 + 36/3600 = 5.11. A latitude mask with only "0.000" in the
// seconds position is treated as unfilled and reads 0, as does an empty string.
TEST(ParseDegMinSec, ReadsTheFieldsOfEitherMaskLength) {
    struct Case {
        const char* Text;
        double Degrees;
    } cases[] = {
        {"49 Deg 30 Min 00.000 Sec", 49.5},
        {"05 Deg 06 Min 36.000 Sec", 5.11},
        {"123 Deg 15 Min 36.000 Sec", 123.26},
        {"49 Deg 30 Min 0.000 Sec", 0}, // a latitude mask not filled
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ParseDegMinSec(c.Text), c.Degrees, 1e-9) << c.Text;
    EXPECT_THROW(ParseDegMinSec("4x Deg 30 Min 00.000 Sec"), EConvertError);
}
