#pragma once

#include <cstdint>

class TQLMFieldDefs;

// One column of a record buffer by its number in the table's field list (see
// dbengine/base/QLMRecordBuffer.h for the layout).

// False when the column is null. Otherwise true, and with a destination: a
// text column's characters and terminating zero; a wide text column's
// address in the record buffer (a const char16_t*, at any byte offset: read
// the characters with memcpy, not through the pointer); a BLOB column nothing
// (BLOB values are reached through BLOB streams); any other column its full
// value. Raises 10003 without a buffer, 10000 for a bad field number.
bool ReadFieldData(int32_t fieldNo, const TQLMFieldDefs& fieldDefs, void* destination,
                   const void* recordBuffer);

// Without a value the column becomes null. A text value is zero-terminated
// (UTF-16 for wide text columns) and cut so that it and its terminator fit
// the column; an empty text is stored as null. Any other value is copied in
// the column's full size. Raises 10003 without a buffer, 10004 for a bad
// field number.
void WriteFieldData(int32_t fieldNo, const TQLMFieldDefs& fieldDefs, const void* value,
                    void* recordBuffer);
