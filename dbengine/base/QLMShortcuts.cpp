#include "dbengine/base/QLMShortcuts.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using QLMShortcuts::TShortcut;

constexpr size_t kCount = static_cast<size_t>(TShortcut::Count);

constexpr uint64_t kAllOff = (uint64_t{1} << kCount) - 1;

// Per shortcut, the asks of its switch while it was off.
std::array<std::atomic<uint64_t>, kCount> offAsks{};

// Each name is the enumerator's own, put at its place: a misspelt one does
// not compile, and a shortcut left out leaves its place empty.
constexpr std::array<std::string_view, kCount> kNames = [] {
    std::array<std::string_view, kCount> names{};
#define NAME(shortcut) names[static_cast<size_t>(TShortcut::shortcut)] = #shortcut;
    NAME(TrustedReads)
    NAME(KeptPages)
    NAME(SeekPages)
    NAME(IndexPosition)
    NAME(StoredRowTests)
    NAME(PageImages)
    NAME(ReadHolds)
    NAME(HashJoins)
    NAME(GroupKeyIndex)
    NAME(WholeBlobs)
    NAME(MapPages)
    NAME(LastRowRead)
    NAME(TableState)
    NAME(UniqueKeyPlans)
    NAME(StepReads)
    NAME(KeptPlaces)
    NAME(PlanKeyBytes)
    NAME(HashRowCopies)
    NAME(ProbesAhead)
    NAME(ReleaseChecks)
    NAME(HeaderWrites)
    NAME(DirectValues)
    NAME(LazyDefaults)
    NAME(ResultBlobs)
    NAME(HeldBlobReads)
    NAME(ReadReleases)
    NAME(HeldRowRereads)
    NAME(KeptRemovals)
    NAME(BlobFileSpans)
    NAME(SeenFileSizes)
    NAME(KeptRandomFill)
    NAME(SpillInPlace)
    NAME(GrowthAhead)
    NAME(KeptKeyLeaves)
    NAME(RemovedPlaces)
    NAME(MemoryFiles)
    NAME(DenseKeySets)
    NAME(PlainParams)
    NAME(SpillWindows)
    NAME(KeptMemoryFile)
    NAME(SpillRuns)
    NAME(VouchedPlaces)
    NAME(KeyOrderBuild)
    NAME(KeyTextCache)
    NAME(SortPrefixes)
    NAME(MemoGroupSlots)
    NAME(KeptLookups)
    NAME(PlanFilters)
    NAME(ExtentCounts)
    NAME(RecordTotals)
    NAME(PlacedPages)
    NAME(SortTextsOnce)
    NAME(RankedTieOrder)
    NAME(RowsInKeyOrder)
    NAME(WalkedCopies)
    NAME(ConvertedBytes)
    NAME(InsertedRows)
    NAME(NearRowWindows)
    NAME(KeyTextsAnew)
    NAME(TopRowsKept)
    NAME(GroupRowSort)
    NAME(KeysApart)
#undef NAME
    return names;
}();

constexpr bool EveryShortcutNamed() {
    for (std::string_view name : kNames)
        if (name.empty())
            return false;
    return true;
}
static_assert(EveryShortcutNamed(), "every shortcut needs its NAME in kNames");

bool SameLetters(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string_view Trimmed(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

const char* const kVariable = "SKYROW_SHORTCUTS";

// The line a refused value of the variable stops the program with.
std::string RefusalOf(std::string_view value) {
    std::string line = std::string(kVariable) + "=" + std::string(value) +
                       ": expected off or shortcut names separated by commas, of:";
    for (std::string_view name : kNames)
        line += " " + std::string(name);
    return line;
}

uint64_t FromEnvironment() noexcept {
    const char* value = std::getenv(kVariable);
    if (value == nullptr)
        return 0;
    if (const std::optional<uint64_t> off = QLMShortcuts::ParseOffSwitches(value))
        return *off;
    // A run meant to go without some shortcut must not go on with all of
    // them; an exception cannot leave the noexcept switch that reads this.
    // It ends as a program ends on a wrong argument, not as a crash, and
    // without running exit handlers: the first switch read may come from
    // deep inside the engine, with its locks held.
    std::fprintf(stderr, "%s\n", RefusalOf(value).c_str());
    std::fflush(nullptr);
    std::_Exit(2);
}

// The bits now, read from the environment on first use.
uint64_t Current() noexcept {
    using namespace QLMShortcuts::Detail;
    const uint64_t off = offBits.load(std::memory_order_relaxed);
    return (off & kUnread) != 0 ? ReadEnvironment() : off;
}

} // namespace

namespace QLMShortcuts {

std::string_view Name(TShortcut shortcut) noexcept {
    const auto i = static_cast<size_t>(shortcut);
    return i < kCount ? kNames[i] : std::string_view();
}

std::string EnvironmentRefusal() {
    const char* value = std::getenv(kVariable);
    return value == nullptr || ParseOffSwitches(value) ? std::string() : RefusalOf(value);
}

std::optional<TShortcut> FromName(std::string_view name) noexcept {
    for (size_t i = 0; i < kCount; ++i)
        if (SameLetters(kNames[i], name))
            return static_cast<TShortcut>(i);
    return std::nullopt;
}

std::optional<uint64_t> ParseOffSwitches(std::string_view value) noexcept {
    if (Trimmed(value).empty())
        return 0;
    if (SameLetters(Trimmed(value), "off"))
        return kAllOff;
    uint64_t off = 0;
    for (;;) {
        const size_t comma = value.find(',');
        const std::optional<TShortcut> shortcut = FromName(Trimmed(value.substr(0, comma)));
        if (!shortcut)
            return std::nullopt;
        off |= uint64_t{1} << static_cast<uint64_t>(*shortcut);
        if (comma == std::string_view::npos)
            return off;
        value.remove_prefix(comma + 1);
    }
}

namespace Detail {

uint64_t ReadEnvironment() noexcept {
    uint64_t expected = kUnread;
    const uint64_t read = FromEnvironment();
    // Another thread (or a test's Set) may have come first: its bits stand.
    if (offBits.compare_exchange_strong(expected, read, std::memory_order_relaxed))
        return read;
    return expected;
}

bool OnUnlikely(TShortcut shortcut) noexcept {
    const uint64_t off = Current();
    const auto i = static_cast<size_t>(shortcut);
    if ((off & (uint64_t{1} << i)) == 0)
        return true;
    offAsks[i].fetch_add(1, std::memory_order_relaxed);
    return false;
}

} // namespace Detail

uint64_t AskedOff(TShortcut shortcut) noexcept {
    const auto i = static_cast<size_t>(shortcut);
    return i < kCount ? offAsks[i].load(std::memory_order_relaxed) : 0;
}

void Set(TShortcut shortcut, bool on) noexcept {
    Current();
    const uint64_t bit = uint64_t{1} << static_cast<uint64_t>(shortcut);
    if (on)
        Detail::offBits.fetch_and(~bit, std::memory_order_relaxed);
    else
        Detail::offBits.fetch_or(bit, std::memory_order_relaxed);
}

void SetAll(bool on) noexcept {
    Current();
    Detail::offBits.store(on ? 0 : kAllOff, std::memory_order_relaxed);
}

bool AllOn() noexcept {
    return Current() == 0;
}

TScope::TScope(bool on) noexcept : before_(Current()) {
    SetAll(on);
}

TScope::~TScope() {
    Detail::offBits.store(before_, std::memory_order_relaxed);
}

} // namespace QLMShortcuts
