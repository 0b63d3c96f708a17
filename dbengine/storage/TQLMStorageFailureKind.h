#pragma once

#include <cerrno>
#include <cstdint>

// How the storage beneath a database failed a call, as the place that
// raises the failure knows it: callers act on it (a repair tells the old
// file it reads from the new file it writes) without reading a message.
enum class TQLMStorageFailureKind : uint8_t {
    Read,  // a read of a file, or of its size, failed
    Write, // a write, a change of size, a close or another change failed, not for room
    Sync,  // the medium failed to confirm that what was written is on it
    Full,  // the file system had no room: a full disk, or a quota used up
};

// The kind of a call the system refused with `errorCode`: no room is Full
// whatever the call was, anything else the call's own kind.
inline TQLMStorageFailureKind StorageFailureKindOf(int errorCode,
                                                   TQLMStorageFailureKind call) noexcept {
    return errorCode == ENOSPC || errorCode == EDQUOT ? TQLMStorageFailureKind::Full : call;
}
