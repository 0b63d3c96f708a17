#pragma once

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/TQLMStorageFailureKind.h"

#include <utility>

// An engine error for a call on an open database file (or on its rollback
// journal) that the operating system refused: a read, write, size change,
// sync or close that failed (an I/O error, a full disk). Same code and
// message as any engine error; the class tells callers that the storage
// beneath failed, not the row or the statement at hand (see
// IsStorageFailure), and Kind how, as the place that raised it knew it.
class EQLMFileError : public EQLMException {
public:
    EQLMFileError(EQLMException error, TQLMStorageFailureKind kind)
        : EQLMException(std::move(error)), kind_(kind) {}

    TQLMStorageFailureKind Kind() const noexcept { return kind_; }

private:
    TQLMStorageFailureKind kind_;
};
