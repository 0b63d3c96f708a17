#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The texts that a table's index keys were compared by, by their values'
// offsets in its BLOB file, so that a sort reads each value once rather than
// at every comparison. Values are only ever appended to the file, so an
// offset keeps its text until the file is replaced: the owner clears the
// cache then.
//
// A bound (kMostBytes unless the owner gives another) counts every byte the
// cache holds: the texts, the blocks they are kept in and the map to them.
// It is kept in two generations of half of that each. When the newer one is
// full, texts are no longer kept until the owner makes room (MakeRoom):
// then the older generation goes and the newer one takes its place, so
// that a result with more texts than fit keeps the ones it compared last
// and reads the others again, in proportion to how far it is past the
// bound. A text found in the older generation moves into the newer one
// while that has room.
//
// Texts are handed out where the cache holds them: they stay valid until
// MakeRoom or Clear, which the owner calls only between comparisons.
class TQLMKeyTextCache {
public:
    static constexpr size_t kMostBytes = size_t{32} << 20;
    // Texts are kept in blocks of this size; a longer text is not kept.
    static constexpr size_t kBlockBytes = size_t{256} << 10;

    explicit TQLMKeyTextCache(size_t mostBytes = kMostBytes);
    ~TQLMKeyTextCache();
    TQLMKeyTextCache(const TQLMKeyTextCache&) = delete;
    TQLMKeyTextCache& operator=(const TQLMKeyTextCache&) = delete;

    // The text kept for the offset, or none (a null data pointer).
    std::string_view Find(int64_t offset);
    // Keeps a copy of the text when the newer generation has room for it;
    // the kept copy, or `text` itself when none was made.
    std::string_view Keep(int64_t offset, std::string_view text);
    // Where the newer generation is full: the older goes.
    void MakeRoom() noexcept;
    void Clear() noexcept;

    // Every byte held, as the bound counts it.
    size_t Bytes() const noexcept;
    // Consistent: each generation within its half, its count matching its
    // map, every kept text inside its blocks. Throws std::logic_error.
    void CheckInvariants() const;

private:
    class TGeneration;
    std::unique_ptr<TGeneration> newer_;
    std::unique_ptr<TGeneration> older_;
};
