#pragma once

#include <exception>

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
