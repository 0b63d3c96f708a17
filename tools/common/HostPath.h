#pragma once

#include <string>

// A path given to a tool on its command line, as the tables and the engine
// take it: a path that names a drive ("D:\Kestrix\BAGS\BAG.DB") stays as it is
// and is resolved through the drive map; any other path is this machine's own
// and is made absolute from the current folder ("BIOLIFE.DB", "../card/x.db").
std::string HostPath(const std::string& argument);

// Whether a path starts with a drive letter and a colon.
bool NamesDrive(const std::string& path);

// `relative` ('/'-separated) below `folder`, with the separators of `folder`:
// '\' when it names a drive or holds one, else '/'.
std::string JoinPath(const std::string& folder, const std::string& relative);
