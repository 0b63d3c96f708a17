#pragma once

#include <cstdint>
#include <cstring>
#include <new>

// One level of a key path: a page, the entry taken on it and the page's
// entry count when the path passed it.
struct TQLMKeyPathLevel {
    int32_t PageNo = -1;
    int32_t EntryNo = 0;
    int32_t EntryCount = 0;
};

// A position in a B-tree index: the entry taken on every page from the root
// (level 0) down. The current level moves up and down while splits and
// merges walk the tree; Push writes at the current level and makes the path
// end just below it. A level outside 0..31 is a range error
// (EQLMMathError), as is popping an empty path.
class TQLMKeyPath {
public:
    static constexpr int32_t MaxLevels = 32;

    // Every level starts empty. Every insert and lookup makes a path or two:
    // the levels are filled four at a time from a block of four empty ones,
    // a few wide stores instead of 96 stores of a field each.
    TQLMKeyPath() noexcept {
        static_assert(MaxLevels % 4 == 0);
        // Held in registers over the unrolled loop.
        unsigned char four[sizeof kFourEmpty];
        std::memcpy(four, kFourEmpty, sizeof four);
#pragma GCC unroll 8
        for (int32_t level = 0; level < MaxLevels; level += 4)
            std::memcpy(&storage_[sizeof(TQLMKeyPathLevel) * level], four, sizeof four);
    }

    void Clear() noexcept {
        Depth = 0;
        CurrentLevel = 0;
    }
    // Depth, current level and the levels in use of `other`; the levels
    // below the path keep what they held. A walk copies its path at every
    // step, and most paths use a few of the 32 levels.
    void TakeLevelsInUse(const TQLMKeyPath& other) noexcept {
        Depth = other.Depth;
        CurrentLevel = other.CurrentLevel;
        for (int32_t level = 0; level < Depth && level < MaxLevels; ++level)
            Levels()[level] = other.Levels()[level];
    }
    void Push(int32_t pageNo, int32_t entryNo, int32_t entryCount);
    void Pop();
    void MoveUp();
    void MoveDown();
    int32_t CurrentPage() const {
        return Level(CurrentLevel).PageNo;
    }

    // Inline: a walk's step reads a few levels of its path.
    TQLMKeyPathLevel& Level(int32_t level) {
        if (level < 0 || level >= MaxLevels)
            RaiseRangeError();
        return Levels()[level];
    }
    const TQLMKeyPathLevel& Level(int32_t level) const {
        if (level < 0 || level >= MaxLevels)
            RaiseRangeError();
        return Levels()[level];
    }
    // The deepest level in use.
    TQLMKeyPathLevel& Deepest() {
        return Level(Depth - 1);
    }
    const TQLMKeyPathLevel& Deepest() const {
        return Level(Depth - 1);
    }

    // Where the path stands in key order, from 0 (first entry) towards 1:
    // e0/c0 + e1/(c0 c1) + ... over the levels' entries e and counts c.
    double GetPosition() const;

    int32_t Depth = 0;
    int32_t CurrentLevel = 0;

private:
    [[noreturn]] static void RaiseRangeError();
    TQLMKeyPathLevel* Levels() noexcept {
        return std::launder(reinterpret_cast<TQLMKeyPathLevel*>(storage_));
    }
    const TQLMKeyPathLevel* Levels() const noexcept {
        return std::launder(reinterpret_cast<const TQLMKeyPathLevel*>(storage_));
    }

    static constexpr TQLMKeyPathLevel kFourEmpty[4] = {};

    // The levels as bytes: an array of levels would set each field of each
    // level on its own before the constructor's body runs. TQLMKeyPathLevel
    // is trivially copyable, so bytes copied in make its objects.
    alignas(TQLMKeyPathLevel) unsigned char storage_[sizeof(TQLMKeyPathLevel) * MaxLevels];
};
