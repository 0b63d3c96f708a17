#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// The texts that a table's index keys were compared by, by their values'
// offsets in its BLOB file, so that a sort reads each value once rather than
// at every comparison. Values are only ever appended to the file, so an
// offset keeps its text until the file is replaced: the owner clears the
// cache then. Past kMostBytes of texts it starts again empty.
class TQLMKeyTextCache {
public:
    static constexpr size_t kMostBytes = size_t{32} << 20;

    // The text kept for the offset; nullptr when none is.
    const std::string* Find(int64_t offset) const;
    void Keep(int64_t offset, const std::string& text);
    void Clear() noexcept;

private:
    std::unordered_map<int64_t, std::string> texts_;
    size_t bytes_ = 0;
};
