/*
 * Pulls parts out of Windows-form file names by text work alone. LastDelimiter finds the last '\',
 * '/' or ':', and most functions split there. ExtensionDot accepts only a dot that lies after that
 * delimiter. The trailing-delimiter helpers add or drop a single character, and SameFileName
 * defers to the case-free comparison in TFileNameText.
 */
#include "platform/os/FileNames.h"

#include "platform/os/TFileNameText.h"

namespace {

bool IsPathDelimiter(char c) {
    return c == '\\' || c == '/';
}

// Position of the last '\', '/' or ':'; npos when there is none.
size_t LastDelimiter(std::string_view name) {
    // Scans from the end so the last delimiter wins. The ':' of a drive counts, so "d:x" splits
    // after "d:".
    for (size_t i = name.size(); i > 0; --i) {
        char c = name[i - 1];
        if (IsPathDelimiter(c) || c == ':') {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

// Position of the extension's dot, npos when the name has none.
size_t ExtensionDot(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return dot;
    }
    size_t delimiter = LastDelimiter(name);
    // A dot before the last delimiter belongs to a folder, so "d:\a.b\c" has no extension.
    if (delimiter != std::string_view::npos && delimiter > dot) {
        return std::string_view::npos;
    }
    return dot;
}

} // namespace

std::string ExtractFilePath(std::string_view fileName) {
    size_t delimiter = LastDelimiter(fileName);
    return delimiter == std::string_view::npos ? std::string()
                                               : std::string(fileName.substr(0, delimiter + 1));
}

std::string ExtractFileDir(std::string_view fileName) {
    size_t delimiter = LastDelimiter(fileName);
    if (delimiter == std::string_view::npos) {
        return {};
    }
    size_t end = delimiter + 1;
    // The delimiter is dropped unless it follows another delimiter or a ':', so a root keeps it.
    // Example: "d:\x" splits at index 2, the character before is ':', and "d:\" is returned;
    // "d:\a\x" gives "d:\a".
    if (delimiter > 0 && IsPathDelimiter(fileName[delimiter])) {
        char before = fileName[delimiter - 1];
        if (!IsPathDelimiter(before) && before != ':') {
            end = delimiter;
        }
    }
    return std::string(fileName.substr(0, end));
}

std::string ExtractFileName(std::string_view fileName) {
    size_t delimiter = LastDelimiter(fileName);
    return std::string(delimiter == std::string_view::npos ? fileName
                                                           : fileName.substr(delimiter + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
    size_t dot = ExtensionDot(fileName);
    return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot));
}

std::string ExtractFileDrive(std::string_view fileName) {
    // Only a two-character "X:" prefix is recognised; any name whose second character is not ':'
    // gives "".
    if (fileName.size() >= 2 && fileName[1] == ':') {
        return std::string(fileName.substr(0, 2));
    }
    return {};
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
    size_t dot = ExtensionDot(fileName);
    // With no extension, the new one is appended. Example: "a.b\c" with ".txt" becomes
    // "a.b\c.txt", because the folder's dot is ignored.
    std::string result(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
    result += extension;
    return result;
}

std::string IncludeTrailingBackslash(std::string_view path) {
    std::string result(path);
    // An empty path becomes "\", and a path that already ends in '/' is left alone.
    if (result.empty() || !IsPathDelimiter(result.back())) {
        result += '\\';
    }
    return result;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    return IncludeTrailingBackslash(path);
}

std::string ExcludeTrailingBackslash(std::string_view path) {
    std::string result(path);
    // Only one delimiter is removed: "a\\" becomes "a\", and a root such as "d:\" becomes "d:".
    if (!result.empty() && IsPathDelimiter(result.back())) {
        result.pop_back();
    }
    return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    return ExcludeTrailingBackslash(path);
}

bool SameFileName(std::string_view a, std::string_view b) {
    return TFileNameText::SameText(a, b);
}
