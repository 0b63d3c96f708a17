#pragma once

#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/TToken.h"

// An engine error raised while a statement was parsed, as raised, with the
// token where parsing got furthest. A syntax error's message names the
// token at which the failing production started; after the parsers have
// tried and backed off that may lie before the token that made the
// statement unreadable ("ID" in "WHERE ID != 1", where parsing stopped at
// "!"). Programs that show the error next to the SQL text use StoppedAt to
// point at it; code and message are the engine's own.
class EQLMParseError : public EQLMException {
public:
    EQLMParseError(const EQLMException& error, const TToken& stoppedAt);

    // Text, line and column of the furthest token read; past the last token
    // a tktNone token at the end of the statement.
    const TToken& StoppedAt() const noexcept { return stoppedAt_; }

private:
    TToken stoppedAt_;
};
