#pragma once

#include <string>
#include <string_view>

// Text helpers on Windows-form file names, with the run-time library's names and
// results. Delimiters are '\' (and '/', which Windows accepts too) and the ':'
// after a drive letter. Nothing here looks at the disk.

// "d:\Kestrix\Raw\RAWDATA.DB" -> "d:\Kestrix\Raw\"; "RAWDATA.DB" -> "".
std::string ExtractFilePath(std::string_view fileName);
// The same without the trailing backslash, except for a root ("d:\x" -> "d:\").
std::string ExtractFileDir(std::string_view fileName);
// "d:\Kestrix\Raw\RAWDATA.DB" -> "RAWDATA.DB".
std::string ExtractFileName(std::string_view fileName);
// ".DB", with the dot; "" when the name has no extension.
std::string ExtractFileExt(std::string_view fileName);
// "d:" for "d:\x", "" without a drive.
std::string ExtractFileDrive(std::string_view fileName);
// Replaces the extension (or appends one); `extension` includes its dot, "" removes it.
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
// Adds a '\' unless the text ends with one ("" -> "\", as the run-time library does).
std::string IncludeTrailingBackslash(std::string_view path);
std::string IncludeTrailingPathDelimiter(std::string_view path);
// Removes one trailing '\' (or '/').
std::string ExcludeTrailingBackslash(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// File names compare without case (Windows-1252 letters fold as well).
bool SameFileName(std::string_view a, std::string_view b);
