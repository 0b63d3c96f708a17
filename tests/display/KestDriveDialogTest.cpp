#include "display/TDialogKestDrive.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TLabel.h"
#include "platform/gui/TScreen.h"
#include "platform/os/TSandboxMachine.h"
#include "platform/rtl/EConvertError.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct KestDriveDialogTest : ::testing::Test {
    // C: the program's own drive with its simulator card; D: a backup card;
    // E: a card folder without its nav folder on an update drive; F: only
    // files; G: not ready; H: a card folder without nav folder; I: a card.
    TSandboxMachine machine{"CDEFGHI"};
    TDialogKestDrive dlg{nullptr};

    // Clearing the script keeps a callback left over from another test from running on this
    // dialog.
    void SetUp() override {
        Screen().Script().Clear();
        machine.MakeFolder("C/Kestrix/Nav");
        machine.MakeFolder("D/KESTRIX/NAV");
        machine.MakeFile("D/KESTRIX/kestbkup");
        machine.MakeFolder("E/kestrix");
        machine.MakeFolder("E/KestViewUpdate");
        machine.MakeFile("F/readme.txt", "x");
        // Removing G's folder leaves the letter mapped but not ready, so G is left out of the
        // list.
        std::filesystem::remove_all(machine.Native("G"));
        machine.MakeFolder("H/kestrix");
        machine.MakeFolder("H/photos");
        machine.MakeFolder("I/kestrix/nav");
        // As the map window sets it up.
        dlg.CardFolder = "\\kestrix";
        dlg.NavFolder = "\\kestrix\\nav";
        dlg.SimulatorDrive = 'c';
        dlg.AllowSimulatorDrive = true;
    }
    void TearDown() override { Screen().Script().Clear(); }

    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        for (int i = 0; i < dlg.ComboBoxDrives->Items().Count(); ++i)
            out.push_back(dlg.ComboBoxDrives->Items()[i]);
        return out;
    }
    TLabel& Line() { return *dlg.LabelResponseToSelection; }
};

} // namespace

TEST_F(KestDriveDialogTest, EachDriveKindShowsItsLine) {
    struct Case {
        int Entry;
        char Drive;
        uint8_t Kind;
        bool IsCard;
        const char* Text;
        TColor Colour;
    } cases[] = {
        {0, 'c', ckCard, true, "c: is the Kestrix SIMULATOR Directory", clLime},
        {1, 'd', ckBackup, true, "d: is Kestrix Backup Wendlet for the Unit Card Named:", clYellow},
        {2, 'e', ckUpdate, false, "e: is a drive that has been used to Update KestView", clYellow},
        {3, 'f', ckEmpty, false, "f: is an Empty Drive", clLime},
        {4, 'h', ckFolders, false, "h: is a non-Kestrix drive with folders", clYellow},
        {5, 'i', ckCard, true, "i: is valid Kestrix Wendlet", clLime},
    };
    // The label stays hidden until a drive is picked. Entry 4 is H because G is skipped. D counts
    // as a backup because of its kestbkup file, and E counts as an update drive because of its
    // KestViewUpdate folder.
    Screen().Script().OnNextModal([&](TForm&) {
        EXPECT_FALSE(Line().Visible());
        dlg.ComboBoxDrives->DropDown();
        EXPECT_EQ(Entries(), (std::vector<std::string>{"Drive C:", "Drive D:", "Drive E:",
                                                       "Drive F:", "Drive H:", "Drive I:"}));
        for (const Case& c : cases) {
            dlg.ComboBoxDrives->SelectByUser(c.Entry);
            EXPECT_EQ(dlg.SelectedDrive, c.Drive);
            EXPECT_EQ(dlg.CardKind, c.Kind) << c.Drive;
            EXPECT_EQ(dlg.IsCard, c.IsCard) << c.Drive;
            EXPECT_EQ(Line().Caption(), c.Text);
            EXPECT_EQ(Line().Color(), c.Colour) << c.Drive;
            EXPECT_TRUE(Line().Visible());
        }
        dlg.OKBtn->Click();
    });
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_EQ(dlg.SelectedDrive, 'i');
}

TEST_F(KestDriveDialogTest, ReopeningRefillsAndReselectingChangesNothing) {
    Screen().Script().OnNextModal([&](TForm&) {
        dlg.ComboBoxDrives->DropDown();
        dlg.ComboBoxDrives->SelectByUser(1);
        Line().SetCaption("untouched");
        // Picking the entry that is already selected does not rewrite the label.
        dlg.ComboBoxDrives->SelectByUser(1);
        EXPECT_EQ(Line().Caption(), "untouched");

        machine.MakeFolder("G/kestrix/nav"); // a card put into the reader
        // Dropping the list down again refills it, now with G, and goes back to entry 0 (C).
        dlg.ComboBoxDrives->DropDown();
        EXPECT_EQ(Entries().size(), 7u);
        EXPECT_EQ(dlg.ComboBoxDrives->ItemIndex(), 0);
        EXPECT_EQ(dlg.SelectedDrive, 'c');
        dlg.ComboBoxDrives->SelectByUser(4);
        EXPECT_EQ(Line().Caption(), "g: is valid Kestrix Wendlet");
        dlg.CancelBtn->Click();
    });
    EXPECT_EQ(dlg.ShowModal(), mrCancel);
}

TEST_F(KestDriveDialogTest, SimulatorDriveIsListedOnlyWhenAllowed) {
    dlg.AllowSimulatorDrive = false;
    machine.MakeFile("C/Kestrix/kestbkup");
    Screen().Script().OnNextModal([&](TForm&) {
        dlg.ComboBoxDrives->DropDown();
        EXPECT_EQ(Entries().front(), "Drive D:");
        dlg.CancelBtn->Click();
    });
    dlg.ShowModal();

    // Allowed and holding a backup marker: the simulator texts.
    dlg.AllowSimulatorDrive = true;
    Screen().Script().OnNextModal([&](TForm&) {
        dlg.ComboBoxDrives->DropDown();
        // Dropping the list down alone selects entry 0 and judges it, so C's kestbkup file is seen
        // without any user pick.
        EXPECT_EQ(dlg.CardKind, ckBackup);
        EXPECT_EQ(Line().Caption(), "c: is not supported as a KestBackup card");
        dlg.CancelBtn->Click();
    });
    dlg.ShowModal();
}

TEST_F(KestDriveDialogTest, OkWaitsForAChosenDrive) {
    Screen().Script().OnNextModal([&](TForm& form) {
        // With no drive picked yet, OK leaves the dialog open, and SelectedDrive keeps its
        // starting 'A'.
        dlg.OKBtn->Click();
        EXPECT_EQ(form.ModalResult(), mrNone);
        EXPECT_EQ(dlg.SelectedDrive, 'A');
        dlg.ComboBoxDrives->DropDown();
        dlg.OKBtn->Click();
    });
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_EQ(dlg.SelectedDrive, 'c');

    // Changes while the dialog is hidden do nothing.
    dlg.ComboBoxDrives->SelectByUser(1);
    EXPECT_EQ(dlg.SelectedDrive, 'c');
}

TEST_F(KestDriveDialogTest, DriveReadinessNeedsAMappedPresentDrive) {
    // Either case of a letter is accepted, while a digit is not a drive letter and throws.
    EXPECT_TRUE(TDialogKestDrive::DriveReady('d'));
    EXPECT_TRUE(TDialogKestDrive::DriveReady('I'));
    EXPECT_FALSE(TDialogKestDrive::DriveReady('G')); // mapped, folder missing
    EXPECT_FALSE(TDialogKestDrive::DriveReady('a')); // not mapped
    EXPECT_THROW(TDialogKestDrive::DriveReady('1'), EConvertError);
}
