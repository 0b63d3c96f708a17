/*
 * Builds the drive-picking dialog and runs its selection logic. Opening the drop-down refills the
 * list with the ready drives C to Z, skipping the simulator drive unless it is allowed. It then
 * runs the change handler, which sorts the chosen drive into a kind with KindOfDrive and reports
 * it in the coloured label through ShowCardKind. FormShow resets the choice before each showing,
 * and OKBtnClick keeps the dialog open until a listed drive has been chosen. SelectedDrive, IsCard
 * and CardKind are the state the caller reads afterwards.
 */
#include "display/TDialogKestDrive.h"

#include "core/FileHelpers.h"
#include "core/FitFormToControls.h"
#include "core/PlaceControl.h"
#include "platform/gui/TButton.h"
#include "platform/gui/TComboBox.h"
#include "platform/gui/TLabel.h"
#include "platform/os/FileSystem.h"
#include "platform/rtl/EConvertError.h"

#include <cctype>
#include <vector>

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Joins a letter to a root-relative folder: 'e' and "\\kestrix" give "e:\\kestrix"; an empty
// folder gives just "e:".
std::string DrivePath(char letter, const std::string& folder) {
    return std::string(1, letter) + ":" + folder;
}

} // namespace

TDialogKestDrive::TDialogKestDrive(TComponent* owner) : TForm(owner) {
    SetName("DialogKestDrive");
    SetCaption("Select the Kestrix Card");
    SetBorderStyle(bsDialog);
    SetFormStyle(fsStayOnTop);
    SetClientWidth(432);
    SetClientHeight(198);
    Font().SetName("MS Sans Serif");
    Font().SetSize(8);
    SetVisible(false);
    BuildControls();
    // FormCreate sets the defaults here, so a caller's settings for the public fields must come
    // after construction or they are overwritten.
    OnShow = [this](TObject*) { FormShow(); };
    FormCreate();
}

void TDialogKestDrive::BuildControls() {
    LabelHeader = PlaceControl<TLabel>(this, "LabelHeader", 16, 12, 400, 16);
    LabelHeader->Font().SetStyle(fsBold);
    LabelHeader->SetWordWrap(true);
    LabelHeader->SetCaption("Please Select the Kestrix Card:");
    LabelHeader->SetWidth(400); // font changes before word wrap shrank it to its text

    ComboBoxDrives = PlaceControl<TComboBox>(this, "ComboBoxDrives", 16, 40, 400, 21);
    ComboBoxDrives->SetStyle(csDropDownList);
    ComboBoxDrives->Font().SetStyle(fsBold);
    ComboBoxDrives->OnChange = [this](TObject*) { ComboBoxDrivesChange(); };
    ComboBoxDrives->OnDropDown = [this](TObject*) { ComboBoxDrivesDropDown(); };

    LabelResponseToSelection =
        PlaceControl<TLabel>(this, "LabelResponseToSelection", 16, 80, 400, 16);
    LabelResponseToSelection->Font().SetStyle(fsBold);
    LabelResponseToSelection->SetAlignment(taCenter);
    LabelResponseToSelection->SetWordWrap(true);
    LabelResponseToSelection->SetParentColor(false);
    LabelResponseToSelection->SetColor(clYellow);
    LabelResponseToSelection->SetCaption("c: is not a valid Kestrix Card");
    LabelResponseToSelection->SetWidth(400);
    LabelResponseToSelection->SetVisible(false);

    OKBtn = PlaceControl<TButton>(this, "OKBtn", 124, 150, 75, 25);
    OKBtn->SetCaption("OK");
    OKBtn->Font().SetStyle(fsBold);
    // Default and Cancel map Enter and Escape to these buttons; their modal results close the
    // dialog unless OKBtnClick resets the result to mrNone.
    OKBtn->SetDefault(true);
    OKBtn->SetModalResult(mrOk);
    OKBtn->OnClick = [this](TObject*) { OKBtnClick(); };
    CancelBtn = PlaceControl<TButton>(this, "CancelBtn", 232, 150, 75, 25);
    CancelBtn->SetCaption("Cancel");
    CancelBtn->Font().SetStyle(fsBold);
    CancelBtn->SetCancel(true);
    CancelBtn->SetModalResult(mrCancel);
}

void TDialogKestDrive::FormCreate() {
    AllowSimulatorDrive = false;
    IsCard = false;
    NavFolder.clear();
    CardFolder = "\\kestrix";
    SimulatorDrive = 'c';
}

// Upper case, so that the first drive chosen always counts as a change.
void TDialogKestDrive::FormShow() {
    ComboBoxDrives->SetItemIndex(-1);
    CardKind = ckFolders;
    SelectedDrive = 'A';
    LabelResponseToSelection->SetCaption("");
    LabelResponseToSelection->SetVisible(false);
    FitFormToControls(*this);
}

void TDialogKestDrive::ComboBoxDrivesDropDown() {
    FillDrives();
    ComboBoxDrivesChange();
}

// Linux has no critical-error boxes to switch off: an absent medium only makes
// the size queries fail.
bool TDialogKestDrive::DriveReady(char letter) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z')
        throw EConvertError("Not a valid drive ID");
    // 'A' (65) maps to 1, so 'c' becomes 3. A negative result from either the size query or the
    // free-space query counts as not ready.
    const int number = upper - 64;
    return DiskSize(number) >= 0 && DiskFree(number) >= 0;
}

void TDialogKestDrive::FillDrives() {
    TStrings& items = ComboBoxDrives->Items();
    items.Clear();
    // The loop starts at C, so A and B are never listed, and OKBtnClick's range check rejects them
    // as well.
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if (!DriveReady(letter))
            continue;
        if (Lower(letter) == Lower(SimulatorDrive) && !AllowSimulatorDrive)
            continue;
        // The letter is kept as the item's object for ComboBoxDrivesChange; the caption shows it
        // in upper case, while SelectedDrive stores it lower-cased.
        items.AddObject("Drive " + std::string(1, letter) + ":", letter);
    }
    // The first ready drive is preselected; an empty list leaves no selection (-1).
    ComboBoxDrives->SetItemIndex(items.Count() > 0 ? 0 : -1);
}

void TDialogKestDrive::ComboBoxDrivesChange() {
    // While the dialog is hidden, index changes leave SelectedDrive and IsCard untouched.
    if (!Visible())
        return;
    const int index = ComboBoxDrives->ItemIndex();
    // With no selection, SelectedDrive becomes 0, so OK stays refused.
    if (index < 0) {
        SelectedDrive = 0;
        IsCard = false;
        return;
    }
    const char letter = Lower(static_cast<char>(ComboBoxDrives->Items().Objects(index)));
    // Reselecting the same drive skips the folder checks. FormShow's 'A' never equals a lowered
    // letter, so the first pick is always checked.
    if (letter == SelectedDrive)
        return;
    SelectedDrive = letter;
    ShowCardKind(KindOfDrive(letter));
}

uint8_t TDialogKestDrive::KindOfDrive(char letter) {
    // A card needs three things in turn: it is not the simulator drive (unless that is allowed),
    // CardFolder exists, and NavFolder exists when one is set. With the settings TFormMap uses,
    // drive 'e' is a card when both e:\kestrix and e:\kestrix\nav exist.
    IsCard = letter != Lower(SimulatorDrive) || AllowSimulatorDrive;
    IsCard = IsCard && DirectoryExists(DrivePath(letter, CardFolder));
    IsCard = IsCard && (NavFolder.empty() || DirectoryExists(DrivePath(letter, NavFolder)));
    if (IsCard)
        return FileExists(DrivePath(letter, CardFolder + "\\kestbkup")) ? ckBackup : ckCard;
    std::vector<std::string> folders;
    // For a drive that is not a card, the root's subfolders decide: none means empty, a
    // KestViewUpdate folder means an update drive, and anything else counts as folders.
    ListSubfolders(folders, DrivePath(letter, ""), "");
    if (folders.empty())
        return ckEmpty;
    return DirectoryExists(DrivePath(letter, "\\KestViewUpdate")) ? ckUpdate : ckFolders;
}

void TDialogKestDrive::ShowCardKind(uint8_t kind) {
    CardKind = kind;
    // On the simulator drive, the card and backup kinds get their own texts.
    const bool simulator = SelectedDrive == Lower(SimulatorDrive);
    const char* text = nullptr;
    TColor colour = clYellow;
    switch (kind) {
    case ckFolders:
        text = ": is a non-Kestrix drive with folders";
        break;
    case ckEmpty:
        text = ": is an Empty Drive";
        colour = clLime;
        break;
    case ckCard:
        text = simulator ? ": is the Kestrix SIMULATOR Directory" : ": is valid Kestrix Wendlet";
        colour = clLime;
        break;
    case ckBackup:
        text = simulator ? ": is not supported as a KestBackup card"
                         : ": is Kestrix Backup Wendlet for the Unit Card Named:";
        break;
    case ckUpdate:
        text = ": is a drive that has been used to Update KestView";
        break;
    default:
        // An unknown kind leaves the label as it was, although CardKind already holds the new
        // value.
        return;
    }
    LabelResponseToSelection->SetColor(colour);
    // The lowered letter leads the text, e.g. "e: is an Empty Drive".
    LabelResponseToSelection->SetCaption(std::string(1, SelectedDrive) + text);
    LabelResponseToSelection->SetVisible(true);
}

// OK before any drive was chosen would hand back a drive that was never
// listed: the dialog stays open instead.
void TDialogKestDrive::OKBtnClick() {
    // The check rejects both 0 (nothing selected) and FormShow's 'A'.
    if (SelectedDrive < 'c' || SelectedDrive > 'z')
        SetModalResult(mrNone);
}
