#pragma once

#include "dbengine/storage/TQLMStorageFailureKind.h"

#include <exception>
#include <optional>

// Whether an error is a failure of the storage beneath a database rather
// than of the row or statement at hand: a call on the database file that
// the system refused (EQLMFileError: an I/O error, a full disk), a failure
// of the rollback journal or of a spill file, a file that refuses every
// page since a failed commit could not be undone in it, or a commit whose
// durability the medium would not confirm. The next row's write
// meets the same failure, so work over many rows stops at the first one.
bool IsStorageFailure(const std::exception& error) noexcept;
// The same for a failure held; false for none.
bool IsStorageFailure(const std::exception_ptr& failure) noexcept;

// How the storage failed, for an error that IsStorageFailure takes for a
// failure of it; none for any other. The kind is the one the raising place
// gave (EQLMFileError); an operating-system error raised elsewhere is a
// read when its class says so (EReadError) and else a change, a file that
// refuses its pages since a failed commit could not be undone a write, and
// a commit not confirmed a sync.
std::optional<TQLMStorageFailureKind> StorageFailureKind(const std::exception& error) noexcept;
std::optional<TQLMStorageFailureKind>
StorageFailureKind(const std::exception_ptr& failure) noexcept;
