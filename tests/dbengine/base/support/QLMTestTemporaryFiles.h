#pragma once

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

class TQLMFileStream;

// Temporary files as a process holds them, for the tests that show they have
// no name and go with their owner.

// The files process `pid` holds open directly in `folder` (a native path;
// empty: the engine's temporary folder), as the system names them: a file
// whose name is gone, or that never had one, ends in " (deleted)".
std::vector<std::string> FilesHeldIn(const std::string& folder = {}, pid_t pid = getpid());

// How many files this process holds open directly in the engine's temporary
// folder.
int HeldTemporaryFiles();

// Whether `file` is open on a file directly in the engine's temporary folder
// that no name leads to.
bool IsNamelessTemporaryFile(const TQLMFileStream& file);

// Every byte of the file, read at its offsets (its position stays).
std::string TemporaryFileBytes(const TQLMFileStream& file);
