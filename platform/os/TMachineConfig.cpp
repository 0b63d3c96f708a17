/*
 * Builds the machine configuration from KEY=VALUE text and from semicolon-separated drive entries,
 * sending every value through one store step that checks the key, refuses or allows duplicates,
 * and normalises drive folders and the system-actions mode. Load reads the configuration file
 * first and then lays the environment's drive entries over it. A lazily loaded, mutex-guarded
 * shared copy serves the whole process and can be replaced or forgotten.
 */
#include "platform/os/TMachineConfig.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace {

// A string of only blanks gives an empty result, so blank lines and empty entries are skipped; "
// C = /x \r" becomes "C = /x".
std::string Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Only ASCII letters change, so the result does not depend on the locale.
std::string Upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

// Callers upper-case first, so "c_1" passes as "C_1", while "" or "1X" fail.
bool IsKeyName(const std::string& key) {
    if (key.empty() || key[0] < 'A' || key[0] > 'Z') {
        return false;
    }
    for (char c : key) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool IsDriveKey(const std::string& key) {
    return key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z';
}

// COM1..COM9, LPT1..LPT3, JOY1: device names whose value must not be empty.
bool IsDeviceKey(const std::string& key) {
    // The length test comes first so the three-character stem is always in range; "COM0" and
    // "LPT4" are not device keys, so an empty value is allowed for them.
    if (key.size() != 4) {
        return false;
    }
    std::string_view stem(key.data(), 3);
    char n = key[3];
    return (stem == "COM" && n >= '1' && n <= '9') || (stem == "LPT" && n >= '1' && n <= '3') ||
           key == "JOY1";
}

// A lone "/" is kept because the loop stops at one character; "/srv/c//" becomes "/srv/c".
std::string StripTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string ProgramFolder() {
    char buffer[4096];
    // readlink does not end the text with a NUL, so only the n bytes it reports are used; a
    // failure gives an empty folder and Load then skips the file beside the program.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    // A program directly in the root, "/prog", gives "/" rather than an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// A path without a slash was opened relative to the working folder, so that folder is its base; an
// empty string comes back if getcwd fails.
std::string FolderOf(const std::string& file) {
    auto slash = file.rfind('/');
    if (slash == std::string::npos) {
        char cwd[4096];
        return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
    }
    return file.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

// Lines are counted from 1 including blank and comment lines, so messages match what an editor
// shows. The split is at the first '=', so a value may hold '=': " c = /a=b " stores key "C" with
// value "/a=b". Replacing is not allowed here, so a key set twice in one text raises an error.
TMachineConfig TMachineConfig::FromText(std::string_view text, std::string source,
                                        std::string baseFolder) {
    TMachineConfig config;
    config.AddSource(source);
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::string content = Trim(line);
        if (content.empty() || content[0] == '#') {
            continue;
        }
        std::string where = source + " line " + std::to_string(number);
        auto equals = content.find('=');
        if (equals == std::string::npos) {
            throw EMachineConfigError(where + ": expected KEY=VALUE, found \"" + content + "\"");
        }
        config.Store(Upper(Trim(content.substr(0, equals))), Trim(content.substr(equals + 1)),
                     where, baseFolder, false);
    }
    return config;
}

// Checks run in order: key form, then duplicates, then per-key value rules; origins_ and values_
// are written together so every stored key has a place to name in a later duplicate error.
void TMachineConfig::Store(std::string key, std::string value, const std::string& where,
                           const std::string& baseFolder, bool allowReplace) {
    if (!IsKeyName(key)) {
        throw EMachineConfigError(
            where + ": \"" + key +
            "\" is not a key (letters, digits and '_', starting with a letter)");
    }
    if (!allowReplace) {
        auto previous = origins_.find(key);
        if (previous != origins_.end()) {
            throw EMachineConfigError(where + ": " + key + " is already set at " +
                                      previous->second);
        }
    }
    if (IsDriveKey(key)) {
        if (value.empty()) {
            throw EMachineConfigError(where + ": drive " + key + " has no folder");
        }
        // A relative folder joins the base: "data" under "/opt/app" becomes "/opt/app/data";
        // ApplyDrives and Set pass no base, so they only accept absolute folders.
        if (value[0] != '/') {
            if (baseFolder.empty()) {
                throw EMachineConfigError(where + ": the folder of drive " + key +
                                          " must be an absolute path, found \"" + value + "\"");
            }
            value = baseFolder + "/" + value;
        }
        value = StripTrailingSlashes(value);
    } else if (IsDeviceKey(key) && value.empty()) {
        throw EMachineConfigError(where + ": " + key + " has no device");
    } else if (key == "SYSTEM_ACTIONS") {
        std::string mode = Upper(value);
        if (mode != "RECORD" && mode != "REAL") {
            throw EMachineConfigError(
                where + ": SYSTEM_ACTIONS must be \"record\" or \"real\", found \"" + value + "\"");
        }
        // The mode is stored in lower case whatever case was written ("REAL" becomes "real"),
        // which is the form RealSystemActions compares against.
        value = mode == "REAL" ? "real" : "record";
    }
    origins_[key] = where;
    values_[key] = std::move(value);
}

// Empty entries still count, so in "C=/a;;D=/b" the D entry is reported as entry 3. Replacing is
// allowed, so these entries override the file's drives; a key that is not a single letter, or an
// entry without '=', is refused.
void TMachineConfig::ApplyDrives(std::string_view drives, std::string_view source) {
    AddSource(source);
    std::string text(drives);
    size_t start = 0;
    int number = 0;
    // Using <= makes the text after the last ';' an entry too; a trailing ';' gives one more empty
    // entry, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string entry = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        ++number;
        if (entry.empty()) {
            continue;
        }
        std::string where =
            std::string(source) + " entry " + std::to_string(number) + " \"" + entry + "\"";
        auto equals = entry.find('=');
        std::string key =
            equals == std::string::npos ? std::string() : Upper(Trim(entry.substr(0, equals)));
        if (!IsDriveKey(key)) {
            throw EMachineConfigError(where +
                                      ": expected LETTER=/folder, e.g. C=/srv/c;D=/media/card");
        }
        Store(key, Trim(entry.substr(equals + 1)), where, {}, true);
    }
}

void TMachineConfig::Set(std::string_view key, std::string_view value) {
    // The key is upper-cased before it is used in the "where" text, so messages name it as stored.
    Store(Upper(Trim(key)), Trim(value), "setting " + Upper(Trim(key)), {}, true);
}

// Sources are joined with " + " in the order they were applied.
void TMachineConfig::AddSource(std::string_view source) {
    if (!sources_.empty()) {
        sources_ += " + ";
    }
    sources_ += source;
}

std::optional<std::string> TMachineConfig::DriveFolder(char drive) const {
    if (drive >= 'a' && drive <= 'z') {
        drive = static_cast<char>(drive - 'a' + 'A');
    }
    if (drive < 'A' || drive > 'Z') {
        return std::nullopt;
    }
    // Value upper-cases the key again, so the drive was already upper case here for the range
    // check above.
    return Value(std::string(1, drive));
}

// values_ is an ordered map, so the letters come out in alphabetical order.
std::vector<char> TMachineConfig::Drives() const {
    std::vector<char> drives;
    for (const auto& [key, value] : values_) {
        if (IsDriveKey(key)) {
            drives.push_back(key[0]);
        }
    }
    return drives;
}

std::optional<std::string> TMachineConfig::Value(std::string_view key) const {
    // The key is upper-cased but not trimmed, so " C" is not found.
    auto found = values_.find(Upper(key));
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool TMachineConfig::RealSystemActions() const {
    // A missing key compares unequal to "real", so the default is the recording mode.
    return Value("SYSTEM_ACTIONS") == "real";
}

TMachineConfig TMachineConfig::Load() {
    TMachineConfig config;
    std::string path;
    bool required = false;
    // A set, non-empty variable makes its file required; otherwise a missing drives.conf beside
    // the program is silently allowed.
    if (const char* named = std::getenv("SKYROW_CONFIG"); named != nullptr && *named != '\0') {
        path = named;
        required = true;
    } else {
        std::string folder = ProgramFolder();
        if (!folder.empty()) {
            // A program in the root folder gives "/drives.conf" rather than "//drives.conf".
            path = (folder == "/" ? std::string() : folder) + "/drives.conf";
        }
    }
    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            // Relative drive folders in the file start from the file's own folder.
            config = FromText(text.str(), path, FolderOf(path));
        } else if (required) {
            throw EMachineConfigError("SKYROW_CONFIG names \"" + path + "\", which cannot be read");
        }
    }
    // An empty but set variable still adds its source name, though it stores nothing.
    if (const char* drives = std::getenv("SKYROW_DRIVES"); drives != nullptr) {
        config.ApplyDrives(drives);
    }
    if (config.sources_.empty()) {
        config.sources_ = "no configuration (no drives mapped)";
    }
    return config;
}

namespace {
// The mutex guards every read and write of the shared pointer.
std::mutex currentLock;
std::shared_ptr<const TMachineConfig> current;
} // namespace

std::shared_ptr<const TMachineConfig> TMachineConfig::Current() {
    std::lock_guard guard(currentLock);
    // Load runs under the lock; if it throws, current stays empty, so the next call tries to load
    // again.
    if (!current) {
        current = std::make_shared<const TMachineConfig>(Load());
    }
    // Callers keep their own reference, so a later SetCurrent or ResetCurrent does not change a
    // configuration already handed out.
    return current;
}

void TMachineConfig::SetCurrent(TMachineConfig config) {
    std::lock_guard guard(currentLock);
    current = std::make_shared<const TMachineConfig>(std::move(config));
}

void TMachineConfig::ResetCurrent() {
    std::lock_guard guard(currentLock);
    current.reset();
}
