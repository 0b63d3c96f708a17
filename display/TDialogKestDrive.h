#pragma once

#include "platform/gui/TForm.h"

#include <cstdint>
#include <string>

class TButton;
class TComboBox;
class TLabel;

// Kinds of drive the dialog tells apart.
enum : uint8_t {
    ckFolders = 1, // a drive with folders but no card
    ckEmpty = 2,   // no folders in its root
    ckCard = 4,    // a card (on the simulator drive: the program's own folder)
    ckBackup = 32, // a backup card
    ckUpdate = 64, // a drive that was used to update the map program
};

// The modal dialog that picks the drive holding a data card. It lists the
// ready drives from C to Z and, as soon as one is chosen, says in a coloured
// line what kind of drive it is. The caller sets AllowSimulatorDrive,
// NavFolder, CardFolder and SimulatorDrive before showing it and reads
// SelectedDrive after OK; OK waits until a drive has been chosen.
// Main thread only.
class TDialogKestDrive : public TForm {
public:
    explicit TDialogKestDrive(TComponent* owner);

    // The simulator drive may be listed and count as a card.
    bool AllowSimulatorDrive = false;
    // The chosen drive holds the card folders.
    bool IsCard = false;
    // A second folder a card must hold ("" for none).
    std::string NavFolder;
    // The card's folder below a drive's root.
    std::string CardFolder = "\\kestrix";
    // The chosen drive in lower case; 0 when nothing is selected.
    char SelectedDrive = 0;
    uint8_t CardKind = 0;
    // The drive of the program's own simulator folder, lower case.
    char SimulatorDrive = 'c';

    TLabel* LabelHeader = nullptr;
    TComboBox* ComboBoxDrives = nullptr;
    TLabel* LabelResponseToSelection = nullptr;
    TButton* OKBtn = nullptr;
    TButton* CancelBtn = nullptr;

    // A drive whose size and free space can be read. Raises EConvertError
    // "Not a valid drive ID" for a character that is no letter.
    static bool DriveReady(char letter);

    // Event handlers.
    void FormCreate();
    void FormShow();
    void ComboBoxDrivesDropDown();
    void ComboBoxDrivesChange();
    void OKBtnClick();
    void FillDrives();
    void ShowCardKind(uint8_t kind);

private:
    void BuildControls();
    uint8_t KindOfDrive(char letter);
};
