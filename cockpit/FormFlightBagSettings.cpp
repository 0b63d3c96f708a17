// The settings the pilot changes in the cockpit's menus and the start-up
// operations that go with them: the menus' settings read back from the data
// safe, the translate hook, and the backup of the aircraft computer's Windows
// files onto the card. Main thread only.

#include "cockpit/TFormFlight_Bag.h"
#include "core/ErrorLog.h"
#include "core/FileUtils.h"
#include "core/OperatorText.h"
#include "core/TBAGConstantReader.h"
#include "core/TDataModuleAg.h"
#include "core/TSkyrowGlobals.h"
#include "platform/os/FileSystem.h"
#include "platform/paradox/TTable.h"

namespace {

constexpr const char* WindowsBackupFolder = "d:\\windback";

} // namespace

// ---------------------------------------------------------------- start-up

void TFormFlight_Bag::ReadMenuSettings() {
    if (ConstantReader == nullptr)
        return;
    const std::pair<const char*, TSettingRef> settings[] = {
        {"LASER_ALTI_HOLD_ENABLED", &Settings.LASER_ALTI_HOLD_ENABLED},
        {"LASER_ALTI_DISPLAYED", &Settings.LASER_ALTI_DISPLAYED},
        {"LASER_ALTI_HOLD", &Settings.LASER_ALTI_HOLD},
        {"LASER_ALTI_RANGE", &Settings.LASER_ALTI_RANGE},
        {"DIFFERENTIAL_IS_DISABLED", &Settings.DIFFERENTIAL_IS_DISABLED},
        {"BUTTON_RESET_RECEIVER_ONESHOT", &Settings.BUTTON_RESET_RECEIVER_ONESHOT},
    };
    for (const auto& [key, value] : settings) {
        ConstantReader->DataFieldName = key;
        ConstantReader->DataPtr = value;
        ConstantReader->DataType = value.As<bool>() != nullptr ? stBoolean : stReal;
        ConstantReader->ReadConstant();
    }
}

void TFormFlight_Bag::InstallTranslateHook() {
    TSkyrowGlobals& g = Globals();
    g.TranslateHook = nullptr;
    TDataModuleAg* dm = DataModuleAg;
    if (dm == nullptr || dm->TableTranslation == nullptr)
        return;
    const std::string file =
        dm->TableTranslation->DatabaseName() + "\\" + dm->TableTranslation->TableName();
    if (!FileExists(file) || !dm->FetchTranslations())
        return;
    g.TranslateHook = [dm](int32_t context, const std::string& text, std::string& result) {
        dm->LookupTranslation(static_cast<uint8_t>(context), text, result);
    };
}

void TFormFlight_Bag::BackupSpecialFiles() {
    // A failed copy is logged and the start-up goes on: the cockpit must not
    // stay half started for the sake of a backup of the machine's own files.
    try {
        ForceDirectories(WindowsBackupFolder);
        ShowMessageFmt("%s", Translate(0, "Backing Up Special Files"));
        for (const char* name : {"system.ini", "user.dat", "system.dat"}) {
            const std::string source = std::string("c:\\windows\\") + name;
            const std::string target = std::string(WindowsBackupFolder) + "\\" + name;
            CopyFileByBlocks(source, target);
            CopyFileDate(source, target);
        }
    } catch (const std::exception& e) {
        LogException(nullptr, std::string(e.what()) + ":BackupSpecialFiles");
    }
}
