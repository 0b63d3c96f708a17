#pragma once

#include "dbengine/base/TQLMStream.h"

#include <cstdint>
#include <memory>
#include <string>

class TQLMFileStream;

// Exact transfers: a short read or write, or a seek that does not land where
// asked, raises EQLMException with the caller's own native error code and,
// after the message, the system's reason where the stream knows it.
void WriteBufferExact(const void* buffer, int32_t count, TQLMStream& stream, int32_t nativeError);
void ReadBufferExact(void* buffer, int32_t count, TQLMStream& stream, int32_t nativeError);
void SetPositionExact(TQLMStream& stream, int32_t nativeError, int64_t position);
// ": " and the stream's FailureCause, or "" when it knows none: what follows
// the message of an error about the stream's last transfer.
std::string FailureCauseText(const TQLMStream& stream);

// One value of a fixed-size type, in its in-memory bytes.
template <class T>
T ReadValueExact(TQLMStream& stream, int32_t nativeError) {
    T value;
    ReadBufferExact(&value, sizeof value, stream, nativeError);
    return value;
}

template <class T>
void WriteValueExact(TQLMStream& stream, T value, int32_t nativeError) {
    WriteBufferExact(&value, sizeof value, stream, nativeError);
}

// The engine's temporary folder, with its trailing delimiter: the system's
// temporary folder (platform/os GetTempPath, a Windows-form path); when the
// machine has none (no C: drive, as in a bare test run), TMPDIR or /tmp.
// Read once, on first use.
const std::string& GetTemporaryDirectory();

// A new file without a name in the temporary folder, open for reading and
// writing: the engine's spilled rows, pages and values go into such files,
// which leave nothing behind however the process ends (killed, interrupted
// or crashed). Raises 10104, with the system's reason, when none can be made.
std::unique_ptr<TQLMFileStream> CreateTemporaryFile();

// Creates a new empty file "QLMxxxx.tmp" (four hexadecimal digits) in the
// temporary folder and returns its full name, for work that needs a file it
// can open by name (a database being repaired). Safe from any thread. Raises
// 10104, with the system's reason, when no such file can be created.
std::string GetTemporaryFileName();

// Deletes a file made by GetTemporaryFileName; false when it could not.
bool DeleteTemporaryFile(const std::string& fileName);
