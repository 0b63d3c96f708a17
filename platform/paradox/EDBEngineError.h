#pragma once

#include "platform/data/EDatabaseError.h"

// A failure of the Paradox table engine: a damaged or truncated file, an index
// that disagrees with its table, a wrong password, a key violation, a locked
// table, a failed read or write.
class EDBEngineError : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};
