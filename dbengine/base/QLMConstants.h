#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>

// Values shared by several parts of the engine.

// SQL reserved words, indexes 0-264; kNoReservedWord marks a token that is none.
constexpr int kReservedWordCount = 265;
constexpr int kNoReservedWord = 265;
// The word at `index`; the index must lie in 0..264.
const char* GetReservedWord(int index);

// Page type codes stored in every page header.
enum TQLMPageType : uint8_t {
    PageTypeIDUnknown = 0,
    PageTypeIDEmpty = 1,
    PageTypeIDGAM = 2,
    PageTypeIDSGAM = 3,
    PageTypeIDPFS = 4,
    PageTypeIDFileSystemDirectory = 5,
    PageTypeIDActiveSessionList = 6,
    PageTypeIDTableList = 7,
    PageTypeIDTablePFSMap = 8,
    PageTypeIDTableLocks = 9,
    PageTypeIDTableDataSmall = 10,
    PageTypeIDTableDataLarge = 11,
    PageTypeIDTableRows = 12,
    PageTypeIDTablePFS = 13,
    QLMPageTypeIDTableMetadata = 14,
    QLMPageTypeIDTableMostUpdated = 15,
};
// The constant's name of a page type ("PageTypeIDGAM"); empty for other codes.
const char* PageTypeName(int pageType);

// The four bytes that open every database file.
constexpr std::array<char, 4> QLMDatabaseSignature = {'A', 'C', 'S', '2'};

constexpr int QLMPageCacheCapacity = 30;
constexpr int QLMMemoryDatabasePageSize = 4096;
constexpr int QLMTemporaryDatabasePageSize = 4096;
constexpr int QLMMemoryTableAllocBy = 1000;
// Engine dates are day numbers; this one marks "no date".
constexpr int32_t QLMNoDate = std::numeric_limits<int32_t>::min();

constexpr const char* QLMLineFeed = "\n";
constexpr const char* QLMCarriageReturn = "\r";
constexpr const char* QLMCrLf = "\r\n";
constexpr const char* QLMTab = "\t";
