/*
 * Finds the table engine's configuration file and library on this machine and records them in the
 * registry under HKEY_LOCAL_MACHINE. It also reads and writes a few engine settings in that
 * configuration file. The constructor runs Locate before ReadSettings, because ReadSettings finds
 * the file through the registry value Locate writes. Locate gets its candidate folders from
 * FindBDEFiles and updates the language library entries through UpdateLanguageLibraries.
 * WriteSettings edits the values in place inside the raw file and replaces the file through a
 * second copy.
 */
#include "core/TBDE32.h"

#include "core/FileUtils.h"
#include "platform/app/TApplication.h"
#include "platform/gui/Dialogs.h"
#include "platform/os/EOSError.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TDriveMap.h"
#include "platform/os/TFileStream.h"
#include "platform/os/TRegistry.h"
#include "platform/rtl/StrUtils.h"

#include <cctype>

namespace {

constexpr const char* kEngineKey = "\\SOFTWARE\\BORLAND\\DATABASE ENGINE";
constexpr const char* kLanguageKey = "\\SOFTWARE\\BORLAND\\BLW32";
constexpr const char* kConfigName = "idapi32.cfg";
constexpr const char* kDllName = "idapi32.dll";
// A registered engine path that starts with this text, compared over 11 characters in lower case,
// counts as an engine on the card.
constexpr const char* kCardEngine = "d:\\prog\\bde";
// This folder goes into the registry when an engine registered on the card moves to this machine's
// files.
constexpr const char* kMachineEngine = "c:\\bde\\";
// Each file's position gives its registry value number, from LOCALE_LIB1 to LOCALE_LIB7.
constexpr const char* kLanguageFiles[] = {"USA.BLL",      "EUROPE.BLL",  "OTHER.BLL", "CHARSET.BLL",
                                          "CEEUROPE.BLL", "FAREAST.BLL", "JAPAN.BLL"};

std::string Join(const std::string& folder, const std::string& name) {
    std::string path = IncludeTrailingBackslash(folder) + name;
    // Doubled backslashes are collapsed so that a folder text holding them still names the right
    // file.
    CollapseDoubleBackslashes(path);
    return path;
}

std::string ReadWholeFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    // The whole file, NUL bytes included, is read into a string of its full size.
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// Where the value of a setting starts: two bytes after its name. The name
// must stand on its own ("MEMSIZE" is not the end of "SHAREDMEMSIZE").
size_t ValueAt(const std::string& text, const std::string& name) {
    // A later match is tried when an earlier one directly follows a letter or digit, or leaves
    // fewer than two bytes after the name.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const bool alone = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
        if (alone && at + name.size() + 2 <= text.size()) {
            return at + name.size() + 2;
        }
    }
    return std::string::npos;
}

std::string ValueOf(const std::string& text, const std::string& name, const std::string& fallback) {
    const size_t start = ValueAt(text, name);
    if (start == std::string::npos) {
        return fallback;
    }
    // A value runs up to the next NUL byte, or to the end of the text when no NUL follows.
    const size_t end = text.find('\0', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

TBDE32::TBDE32(TComponent* owner)
    : TBDE32(owner, TDriveMap::Current()->ProgramPath().value_or("C:\\skyrow32.exe")) {}

TBDE32::TBDE32(TComponent* owner, const std::string& programFile) : TComponent(owner) {
    // Lower case makes the "kest" search in FindBDEFiles ignore case, and keeps drive_ in lower
    // case.
    programFolder_ = LowerCase(ExtractFilePath(programFile));
    // A path that does not start with a letter, such as a network path, keeps the default drive
    // 'c'.
    if (!programFolder_.empty() && std::isalpha(static_cast<unsigned char>(programFolder_[0]))) {
        drive_ = programFolder_[0];
    }
    Locate();
    ReadSettings();
}

bool TBDE32::FindBDEFiles(std::string& configFile, std::string& dllFolder) const {
    const std::string& p = programFolder_;
    // Each candidate folder overrides what an earlier one found, so the last folder holding a file
    // wins. The order is the program folder, its BDE subfolder, then the common-files folder.
    auto take = [&](const std::string& folder) {
        if (FileExists(Join(folder, kConfigName))) {
            configFile = Join(folder, kConfigName);
        }
        if (FileExists(Join(folder, kDllName))) {
            dllFolder = IncludeTrailingBackslash(folder);
        }
    };
    take(p);
    take(p + "BDE\\");
    // The common-files folder is looked for under "program files", then under "programme" on the
    // program drive. Failing both, it is looked for under the part of the program folder before
    // "kest"; without that text there is no third candidate.
    std::string base = std::string(1, drive_) + ":\\program files\\";
    if (!DirectoryExists(base)) {
        base = std::string(1, drive_) + ":\\programme\\";
        if (!DirectoryExists(base)) {
            const size_t maker = p.find("kest");
            base = maker == std::string::npos ? std::string() : p.substr(0, maker);
        }
    }
    if (!base.empty() && DirectoryExists(base)) {
        take(base + "borland\\common files\\BDE\\");
    }
    // The result is true only when both files were found and still exist where they were chosen.
    return !configFile.empty() && FileExists(configFile) && !dllFolder.empty() &&
           FileExists(Join(dllFolder, kDllName));
}

void TBDE32::Locate() {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    std::string configFile, dllFolder;
    const bool found = FindBDEFiles(configFile, dllFolder);
    std::string libraryFolder;
    bool registered = false;
    if (registry.KeyExists(kEngineKey) && registry.OpenKey(kEngineKey, false)) {
        const std::string dllPath = registry.ReadString("DLLPATH");
        // An engine counts as registered only when DLLPATH names a folder that holds the library.
        registered = !dllPath.empty() && FileExists(Join(dllPath, kDllName));
        if (registered) {
            libraryFolder = dllPath;
            // For example, a DLLPATH of "D:\PROG\BDE\" matches once lowered. The move happens only
            // when this machine has files of its own.
            if (found && LowerCase(dllPath.substr(0, 11)) == kCardEngine) {
                // An engine registered on the card: this machine's files take over.
                registry.WriteString("DLLPATH", dllFolder);
                registry.WriteString("CONFIGFILE01", std::string(kMachineEngine) + kConfigName);
                libraryFolder = kMachineEngine;
            }
        }
        registry.CloseKey();
    }
    if (!registered) {
        if (!found) {
            MessageDlg("Please put BDE files in " + programFolder_ + "BDE", mtError, mbOK);
            Application->Terminate();
            throw EBDENotFound("Please put BDE files in " + programFolder_ + "BDE");
        }
        // A fresh registration creates the key and writes the full set of values, pointing at the
        // files found here.
        registry.OpenKey(kEngineKey, true);
        registry.WriteString("CONFIGFILE01", configFile);
        registry.WriteString("DLLPATH", dllFolder);
        registry.WriteString("RESOURCE", "0009");
        registry.WriteString("SAVECONFIG", "WIN32");
        registry.WriteString("UseCount", "15");
        registry.CloseKey();
        libraryFolder = dllFolder;
    }
    // Language files are looked for in the folder found on this machine when there is one, and
    // otherwise in the registered folder.
    UpdateLanguageLibraries(libraryFolder, found ? dllFolder : libraryFolder);
}

void TBDE32::UpdateLanguageLibraries(const std::string& libraryFolder,
                                     const std::string& dllFolder) {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    registry.OpenKey(kLanguageKey, true);
    // BLAPIPATH is rewritten only when it differs, ignoring case.
    if (!SameText(registry.ReadString("BLAPIPATH"), libraryFolder)) {
        registry.WriteString("BLAPIPATH", libraryFolder);
    }
    for (size_t i = 0; i < std::size(kLanguageFiles); ++i) {
        const std::string name = "LOCALE_LIB" + std::to_string(i + 1);
        const std::string file = kLanguageFiles[i];
        // For i = 2, OTHER.BLL present in dllFolder sets LOCALE_LIB3 to its full path under
        // libraryFolder. When the file is absent, an existing value is deleted.
        if (FileExists(Join(dllFolder, file))) {
            if (!SameText(registry.ReadString(name), file)) {
                registry.WriteString(name, Join(libraryFolder, file));
            }
        } else if (registry.ValueExists(name)) {
            registry.DeleteValue(name);
        }
    }
    registry.CloseKey();
}

std::string TBDE32::ConfigFile() const {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    // The name is empty when the engine key cannot be opened read-only.
    if (!registry.OpenKeyReadOnly(kEngineKey)) {
        return {};
    }
    return registry.ReadString("CONFIGFILE01");
}

void TBDE32::ReadSettings() {
    std::string text;
    try {
        text = ReadWholeFile(ConfigFile());
        // Only the text up to the first line break is searched for settings.
        text = text.substr(0, text.find('\n'));
    } catch (const Exception&) {
        // Any Exception while reading, including an empty or unreadable file name, leaves the text
        // empty, so each setting takes the fallback given below.
        text.clear(); // no file: the defaults
    }
    PdxNetDir = ValueOf(text, "NET DIR", "F:\\");
    LocalShare = ValueOf(text, "LOCAL SHARE", "FALSE") == "TRUE";
    // StrToIntDef also falls back when a value is present but is not a number.
    MaxBufSize = StrToIntDef(ValueOf(text, "MAXBUFSIZE", "2048"), 2048);
    MaxFileHandles = StrToIntDef(ValueOf(text, "MAXFILEHANDLES", "48"), 48);
    MemSize = StrToIntDef(ValueOf(text, "MEMSIZE", "16"), 16);
    SharedMemSize = StrToIntDef(ValueOf(text, "SHAREDMEMSIZE", "2048"), 2048);
}

void TBDE32::WriteSettings() {
    const std::string file = ConfigFile();
    std::string text = ReadWholeFile(file);
    const std::pair<const char*, std::string> values[] = {
        {"NET DIR", PdxNetDir},
        {"LOCAL SHARE", LocalShare ? "TRUE" : "FALSE"},
        {"MAXBUFSIZE", std::to_string(MaxBufSize)},
        {"MAXFILEHANDLES", std::to_string(MaxFileHandles)},
        {"MEMSIZE", std::to_string(MemSize)},
        {"SHAREDMEMSIZE", std::to_string(SharedMemSize)},
    };
    // Unlike ReadSettings, the names are searched in the whole file, not only in its first line.
    for (const auto& [name, value] : values) {
        const size_t start = ValueAt(text, name);
        // A setting that is not in the file is skipped, so no new entries are ever added.
        if (start == std::string::npos) {
            continue;
        }
        const size_t end = text.find('\0', start);
        // The old value, up to its NUL byte, is replaced by the new text, which may differ in
        // length.
        text.replace(start, (end == std::string::npos ? text.size() : end) - start, value);
    }
    // The new file is written whole beside the old one before it replaces it.
    const std::string copy = file + "2";
    {
        // fmCreate creates or empties the copy (for example "idapi32.cfg2"), and the scope closes
        // it before the original is deleted.
        TFileStream out(copy, fmCreate);
        out.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        out.Flush();
    }
    // The original is deleted before the rename, so a failed rename leaves the new text only in
    // the copy. Either failure raises EOSError with the system code.
    if (!DeleteFile(file) || !RenameFile(copy, file)) {
        const int code = GetLastError();
        throw EOSError(EOSError::Describe("Cannot replace", file, code), code);
    }
}
