// Switches for the engine's speed shortcuts: ways to an answer that skip work
// the plain way does (reading a page again, taking a lock, searching a B-tree
// from its root). Each shortcut asks its switch where it decides to take the
// short way and, when off, takes the plain way, so that a run with them off
// must give the same results. All are on; a test may switch them itself. On
// costs one relaxed load. A switch asked while off counts the ask (a relaxed
// add on the plain way only), so that a run that turns a switch off to check
// its plain way can show that the way was taken at all.
//
// The environment variable SKYROW_SHORTCUTS, read once at the first use,
// turns shortcuts off for a run:
//   SKYROW_SHORTCUTS=off                          every one off
//   SKYROW_SHORTCUTS=GroupKeyIndex,IndexPosition  just these off
// A name is the enumerator's below (letter case aside); blanks around a name
// do not count. Unset or empty leaves all on. Any other value stops
// the program with a message on stderr: a mistyped name must not leave the
// run with every shortcut on.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QLMShortcuts {

// A new shortcut also gets its NAME in QLMShortcuts.cpp (the build says so).
enum class TShortcut : uint64_t {
    TrustedReads,   // the shared file lock taken on trust, without a system call
    KeptPages,      // private copies of record, item and leaf pages
    SeekPages,      // copies of the inner B-tree pages a seek passes
    IndexPosition,  // a B-tree cursor's step from its kept path
    StoredRowTests, // column tests on a row's stored bytes during a scan
    PageImages,     // committed file pages kept and served without a read
    ReadHolds,      // the file held shared for a whole statement or walk
    HashJoins,      // hash joins and the FROM-list plan
    GroupKeyIndex,  // GROUP BY keeping its groups in slots found by their key bytes while few
    WholeBlobs,     // plain BLOB values read and written whole, without streams
    MapPages,       // free-space map pages kept deciphered for a write hold
    LastRowRead,    // a row's stored bytes kept from its read for its change right after
    TableState,     // a table's loaded state kept while the storage counter stands
    UniqueKeyPlans, // FROM-list plans over steps an index would serve
    StepReads,      // a cursor step on an exclusive open counted as S, not locked
    KeptPlaces,     // places for kept page copies added as walks come back, settled when full
    PlanKeyBytes,   // FROM-list plan keys read from the row's stored bytes
    HashRowCopies,  // a hash join's inner values kept beside its keys, read without the inner row
    ProbesAhead,    // a hash join's outer keys looked up together before its rows are read
    ReleaseChecks,  // a release skipping checks its page's count and use already answer
    HeaderWrites,   // the file header written in one write, the file's size not asked again
    DirectValues,   // SQL values written straight into a row's bytes, BLOBs without a stream
    LazyDefaults,   // a new row's defaults left in its bytes until a field asks
    ResultBlobs,    // BLOB and MEMO values of a result's rows copied without the dataset's insert
    HeldBlobReads,  // a BLOB value read inside a hold already held without taking S again: a
                    // statement's read hold, or the load of the row a walk reads it of (and
                    // TOP's refusal of that row by such a MEMO lead before its values are copied)
    ReadReleases,   // a page held only to read given back without counting a change
    HeldRowRereads, // the current row read again from the stored bytes its read just kept
    KeptRemovals,   // a key's removal started at the leaf where the seek just before found it
    BlobFileSpans,  // a result's BLOB values read and written in place in its BLOB file's memory
    SeenFileSizes,  // a new page's growth from the file size its allocation just checked
    KeptRandomFill, // a thread's random generator for new encrypted pages kept, not seeded anew
    SpillInPlace,   // a spilled page new to its transaction kept at its own place in the file
    GrowthAhead,    // a file grown by more than a page within a write hold, its size kept
    KeptKeyLeaves,  // a key's check and insert started at the leaf a search for its bounds found
    RemovedPlaces,  // an item page's kept places carried through the removal of one of its items
    MemoryFiles,    // a large temporary stream's bytes kept in a file in the system's memory
    DenseKeySets,   // an IN subquery's close-together integers looked up in a bitmap, not hashed
    PlainParams,    // a parameter's integer or text stored without an engine variant between
    SpillWindows,   // a large temporary stream's spill file read and written through kept windows
    KeptMemoryFile, // a memory file that spills keeps its bytes and goes on in the spill file
    SpillRuns,      // a transaction's spilled pages written and read back several per transfer
    VouchedPlaces,  // an item page's kept places served for a kept copy without comparing its map
    KeyOrderBuild,  // a result table's index built from its rows' keys sorted, not row by row;
                    // a small result's rows stored as they come, only their keys sorted
    KeyTextCache,   // a result's memo texts kept from their first read for its keys' comparisons
    SortPrefixes,   // a result index's rows sorted on their leading texts' prefixes, folded once
    MemoGroupSlots, // GROUP BY keeping groups of MEMO columns in slots too, by their texts
    KeptLookups,    // joins keeping their lookups and unique-name state while a FROM list is built
    PlanFilters,    // FROM-list plans over value links to indexed tables, conditions that may fail
    ExtentCounts,   // a free-space search started past the full extents counted at its start
    RecordTotals,   // a table's record count from the kept sum of its page map's record totals
    PlacedPages,    // a large transaction's pages spilled in place kept as numbers, not objects
    SortTextsOnce,  // a result index's memo texts read together once a sort, its keys then ranked
    RankedTieOrder, // a result index's keys with many ties put in as the row-by-row build orders
                    // them
    RowsInKeyOrder, // a result's rows taken through a sort before they are stored, and stored in
                    // its sort index's order
    WalkedCopies,   // a table copied whole as the rows its cursor reads, BLOBs from their bytes
    ConvertedBytes, // dates, times and logicals of stored rows copied as bytes, written as the
                    // dataset's conversions write them
    InsertedRows,   // INSERT ... SELECT rows built from the result's stored bytes and posted
                    // below the target's dataset
    NearRowWindows, // a spilled result row read near the one before (ties in their own order)
                    // served from a window of the rows around it, not read alone
    KeyTextsAnew,   // a result's rows taken through a sort carry their plain BLOB and memo
                    // values, stored with them in key order, so that they read in order too
    TopRowsKept,    // TOP n with ORDER BY: only the first rows in key order kept by the sort
    GroupRowSort,   // GROUP BY sorting the rows it reads by their key bytes itself, rather than
                    // reading its input through a sort index
    KeysApart,      // a small result stored as it comes sorting its keys alone, each held once,
                    // rather than through the whole-row sort
    Count
};
// Bit 63 of the off-bits marks them unread.
static_assert(static_cast<uint64_t>(TShortcut::Count) < 63, "one bit per shortcut");

// The shortcut's stable name: its enumerator's.
std::string_view Name(TShortcut shortcut) noexcept;
// The shortcut of that name, letter case aside.
std::optional<TShortcut> FromName(std::string_view name) noexcept;
// The off-bits a value of SKYROW_SHORTCUTS asks for (one bit per shortcut,
// as 1 << shortcut); none for a value that is not "off" or a list of names.
std::optional<uint64_t> ParseOffSwitches(std::string_view value) noexcept;
// The line the program stops with at the first use when SKYROW_SHORTCUTS
// holds a value ParseOffSwitches refuses; "" when it holds none such.
std::string EnvironmentRefusal();

namespace Detail {
// One bit per shortcut that is off; kUnread until the environment was read.
constexpr uint64_t kUnread = uint64_t{1} << 63;
inline std::atomic<uint64_t> offBits{kUnread};
// Aborts the program for a value ParseOffSwitches refuses.
uint64_t ReadEnvironment() noexcept;
// On's answer where the bits are unread or the shortcut is off, kept out of
// the callers, whose way with the shortcut on stays one load and one test:
// it reads the environment first, and counts an ask while off.
[[gnu::cold]] bool OnUnlikely(TShortcut shortcut) noexcept;
} // namespace Detail

inline bool On(TShortcut shortcut) noexcept {
    const uint64_t off = Detail::offBits.load(std::memory_order_relaxed);
    const uint64_t bit = uint64_t{1} << static_cast<uint64_t>(shortcut);
    if ((off & (Detail::kUnread | bit)) == 0) [[likely]]
        return true;
    return Detail::OnUnlikely(shortcut);
}

// How often the shortcut's switch was asked while it was off, since the
// program started: a run with it off that leaves this as it was never came
// to the shortcut, and showed nothing of its plain way.
uint64_t AskedOff(TShortcut shortcut) noexcept;

void Set(TShortcut shortcut, bool on) noexcept;
void SetAll(bool on) noexcept;
// True when every shortcut is on: a test that shows a shortcut taken skips
// itself otherwise.
bool AllOn() noexcept;

// Switches every shortcut for a scope and puts them back as they were.
class TScope {
public:
    explicit TScope(bool on) noexcept;
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

private:
    uint64_t before_;
};

} // namespace QLMShortcuts
