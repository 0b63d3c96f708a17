#pragma once

#include <memory>
#include <string>

class TQLMBaseSession;
class TQLMCursor;

// Foreign keys span tables: a table object checks and changes the rows of
// its partner tables through cursors of the session layer, which sits above
// storage. That layer registers how to open such a cursor when the engine
// starts; the table objects ask for one here.
struct TQLMTableCursorRequest {
    TQLMBaseSession* Session = nullptr; // the session the cursor works for
    std::string TableName;
    bool Exclusive = false;
    bool InMemory = false;
    bool Temporary = false;
};

// An open cursor on the table with its field definitions loaded, standing
// before the first record, without a record buffer of its own. Opening
// errors travel on.
using TQLMTableCursorOpener = std::unique_ptr<TQLMCursor> (*)(const TQLMTableCursorRequest&);

// Replaces the registered opener; nullptr removes it.
void RegisterTableCursorOpener(TQLMTableCursorOpener opener) noexcept;
// Raises 11600 when no session layer has registered.
std::unique_ptr<TQLMCursor> OpenTableCursor(const TQLMTableCursorRequest& request);
