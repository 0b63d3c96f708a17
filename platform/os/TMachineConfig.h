#pragma once

#include "platform/rtl/Exception.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class EMachineConfigError : public Exception {
public:
    using Exception::Exception;
};

// The machine's configuration: which folder stands for each drive letter, the
// devices behind COMn, LPTn and JOY1, and whether system actions really run.
//
// Sources, later ones overriding earlier ones:
//  1. `drives.conf` beside the program (the folder of /proc/self/exe), or the
//     file named by the environment variable SKYROW_CONFIG (which must exist);
//  2. the environment variable SKYROW_DRIVES, e.g. "C=/srv/c;D=/media/card".
//
// `drives.conf` is text, one KEY=VALUE per line; blank lines and lines starting
// with '#' are ignored. Keys are case-insensitive and kept in upper case:
//   A..Z            the drive's folder (relative folders are taken from the
//                   folder of the file that names them)
//   COM1..COM9      serial device path          LPT1..LPT3  /dev/parportN or "ioperm"
//   JOY1, JOY2      joystick device or a scripted timeline file
//   IOPORTS         "ioperm": direct access to the fixed ports 0x78-0x7A and 0x98-0x9A
//   IOSCRIPT        a port script loaded into the fake register file at start
//   SYSTEM_ACTIONS  "record" (default) or "real"
//   TEMP            the temporary folder, a Windows path (default C:\TEMP)
//   DATASAFE_PASSWORD     the data safe tables' password (default: the one cards carry)
//   WINDOWS_VERSION_CODE  the Windows version the cockpit behaves as (default 0, other)
//   SCREENSHOTS     a folder (host path) where the programs save PNGs of their
//                   visible windows every SCREENSHOT_SECONDS (default 5)
//   STICK_PUBLIC_KEY      the Ed25519 public key (64 hexadecimal digits) that a
//                   launcher update, its system files and a program found on
//                   drives E: to J: must carry a signature of ("<file>.sig");
//                   default none: they are used unchecked, with a warning
// Other upper-case keys (letters, digits, '_') are kept for the units that read
// them. A malformed line, a duplicate key or a bad value raises
// EMachineConfigError naming the source and the line.
class TMachineConfig {
public:
    TMachineConfig() = default;

    // Parses drives.conf text. `source` names it in error messages; `baseFolder`
    // is where relative drive folders start (empty: relative folders are refused).
    static TMachineConfig FromText(std::string_view text, std::string source = "drives.conf",
                                   std::string baseFolder = {});

    // Reads the real sources listed above.
    static TMachineConfig Load();

    // Lays SKYROW_DRIVES-style entries ("C=/srv/c;D=/media/card") over this one.
    void ApplyDrives(std::string_view drives, std::string_view source = "SKYROW_DRIVES");

    // Sets one value as if it came from drives.conf (tests and tools).
    void Set(std::string_view key, std::string_view value);

    // The folder mapped to a drive letter (either case), without a trailing '/'.
    std::optional<std::string> DriveFolder(char drive) const;
    // Mapped drive letters, upper case, in order.
    std::vector<char> Drives() const;
    // Any key, case-insensitive.
    std::optional<std::string> Value(std::string_view key) const;
    // SYSTEM_ACTIONS=real.
    bool RealSystemActions() const;
    // Where the values came from, for messages ("/opt/x/drives.conf + SKYROW_DRIVES").
    const std::string& Sources() const noexcept { return sources_; }

    // The process-wide configuration, loaded on first use. A configuration that
    // fails to load raises its error on every call until it is fixed or replaced.
    static std::shared_ptr<const TMachineConfig> Current();
    // Replaces the process-wide configuration (tests, sandboxes, tools).
    static void SetCurrent(TMachineConfig config);
    // Forgets the process-wide configuration so that the next use loads it again.
    static void ResetCurrent();

private:
    void Store(std::string key, std::string value, const std::string& where,
               const std::string& baseFolder, bool allowReplace);
    void AddSource(std::string_view source);

    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> origins_; // key -> "file line N", for duplicate errors
    std::string sources_;
};
