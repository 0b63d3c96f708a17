#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text rules for file names. Windows-form paths are Windows-1252 bytes; names on
// the Linux side are UTF-8. Comparison ignores case the way the file system of
// the original machines did: ASCII letters and the Windows-1252 accented letters
// fold to upper case; nothing depends on the process locale.
class TFileNameText {
public:
    // Windows-1252 bytes to UTF-8. Total: the five unassigned bytes map to the
    // C1 controls of the same value, so every byte string round-trips.
    static std::string ToUtf8(std::string_view cp1252);
    // UTF-8 to Windows-1252; none when the text is not UTF-8 or holds a
    // character Windows-1252 lacks.
    static std::optional<std::string> FromUtf8(std::string_view utf8);

    static char UpperChar(char c);
    static std::string Upper(std::string_view text);
    static bool SameText(std::string_view a, std::string_view b);
};
