#pragma once

#include <cstdint>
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
        const int32_t used = Depth < MaxLevels ? Depth : MaxLevels;
        for (int32_t level = 0; level < used; ++level)
            Levels()[level] = level < other.filled_ ? other.Levels()[level] : TQLMKeyPathLevel{};
        if (filled_ < used)
            filled_ = used;
    }
    void Push(int32_t pageNo, int32_t entryNo, int32_t entryCount);
    void Pop();
    void MoveUp();
    void MoveDown();
    int32_t CurrentPage() const { return Level(CurrentLevel).PageNo; }

    // Inline: a walk's step reads a few levels of its path.
    TQLMKeyPathLevel& Level(int32_t level) {
        if (level < 0 || level >= MaxLevels)
            RaiseRangeError();
        if (level >= filled_)
            FillTo(level);
        return Levels()[level];
    }
    const TQLMKeyPathLevel& Level(int32_t level) const {
        if (level < 0 || level >= MaxLevels)
            RaiseRangeError();
        return level < filled_ ? Levels()[level] : kEmptyLevel;
    }
    // The deepest level in use.
    TQLMKeyPathLevel& Deepest() { return Level(Depth - 1); }
    const TQLMKeyPathLevel& Deepest() const { return Level(Depth - 1); }

    // Where the path stands in key order, from 0 (first entry) towards 1:
    // e0/c0 + e1/(c0 c1) + ... over the levels' entries e and counts c.
    double GetPosition() const;

    int32_t Depth = 0;
    int32_t CurrentLevel = 0;

private:
    [[noreturn]] static void RaiseRangeError();
    // Levels filled_..level become empty ones.
    void FillTo(int32_t level) noexcept {
        for (; filled_ <= level; ++filled_)
            new (&storage_[sizeof(TQLMKeyPathLevel) * filled_]) TQLMKeyPathLevel{};
    }
    TQLMKeyPathLevel* Levels() noexcept {
        return std::launder(reinterpret_cast<TQLMKeyPathLevel*>(storage_));
    }
    const TQLMKeyPathLevel* Levels() const noexcept {
        return std::launder(reinterpret_cast<const TQLMKeyPathLevel*>(storage_));
    }

    static constexpr TQLMKeyPathLevel kEmptyLevel{};

    // Every insert and lookup makes a path or two, and most use a few of
    // the 32 levels: a level is made empty when it is first reached
    // (levels below filled_ are made), not all of them with the path.
    int32_t filled_ = 0;
    alignas(TQLMKeyPathLevel) unsigned char storage_[sizeof(TQLMKeyPathLevel) * MaxLevels];
};
