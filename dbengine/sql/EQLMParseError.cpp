#include "dbengine/sql/EQLMParseError.h"

EQLMParseError::EQLMParseError(const EQLMException& error, const TToken& stoppedAt)
    : EQLMException(error), stoppedAt_(stoppedAt) {
    stoppedAt_.Value.reset(); // the statement's parameter value is not the error's
}
