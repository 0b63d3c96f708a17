#pragma once

#include "dbengine/base/EQLMException.h"

#include <utility>

// An engine error for a call on an open database file that the operating
// system refused: a read, write, size change, sync or close that failed
// (an I/O error, a full disk). Same code and message as any engine error;
// the class tells callers that the storage beneath failed, not the row or
// the statement at hand (see IsStorageFailure).
class EQLMFileError : public EQLMException {
public:
    explicit EQLMFileError(EQLMException error) : EQLMException(std::move(error)) {}
};
