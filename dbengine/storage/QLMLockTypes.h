#pragma once

#include <cstdint>

// Table lock modes. Code 4 is the record-lock row of a table's lock file and
// is no table lock.
enum TQLMLockTypes : uint8_t {
    ltIS = 0,  // intent shared: the session has the table open
    ltS = 1,   // shared: nobody may change the table
    ltIRW = 2, // intent read-write: the session changes the table
    ltRW = 3,  // read-write: the session's changes are being committed
    ltX = 5,   // exclusive: the session alone uses the table
};

constexpr uint8_t QLMRecordLockRow = 4;

// "IS", "S", "IRW", "RW" or "X"; "?" for other codes.
const char* LockTypeName(int lockType);
// Whether another session's holding of `held` refuses a request for `requested`.
bool LockTypesConflict(TQLMLockTypes requested, TQLMLockTypes held);
