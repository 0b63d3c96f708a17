#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TDataSet;

// Field data types. The numbering is the framework's own and is stored in schema
// tables (field type numbers), so the values must never change.
enum TFieldType : int {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftVarBytes = 13,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftGraphic = 17,
    ftFmtMemo = 18,
    ftParadoxOle = 19,
    ftDBaseOle = 20,
    ftTypedBinary = 21,
    ftCursor = 22,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
};

// True for the types whose values live outside the record (memos, blobs, graphics).
bool IsBlobType(TFieldType type) noexcept;
// A readable name ("String", "Integer", ...) for messages and listings.
const char* FieldTypeName(TFieldType type) noexcept;

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

// Index options, kept as a bit set; the bit values are stored in schema tables.
using TIndexOptions = uint32_t;
constexpr TIndexOptions ixPrimary = 1u << 0;
constexpr TIndexOptions ixUnique = 1u << 1;
constexpr TIndexOptions ixDescending = 1u << 2;
constexpr TIndexOptions ixCaseInsensitive = 1u << 3;
constexpr TIndexOptions ixExpression = 1u << 4;
constexpr TIndexOptions ixNonMaintained = 1u << 5;

// Locate options, a bit set.
using TLocateOptions = uint32_t;
constexpr TLocateOptions loCaseInsensitive = 1u << 0;
constexpr TLocateOptions loPartialKey = 1u << 1;

// Filter options, a bit set: compare text without regard to case; a value
// ending in '*' does not match as a prefix.
using TFilterOptions = uint32_t;
constexpr TFilterOptions foCaseInsensitive = 1u << 0;
constexpr TFilterOptions foNoPartialCompare = 1u << 1;

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// How a driver is asked for a record, and what it answers.
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

// An opaque position a driver hands out; it stays valid while its row exists.
using TBookmark = std::string;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
// Decides whether the row the fields show passes; Accept starts true.
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
