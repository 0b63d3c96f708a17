#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The rows a GROUP BY sorts by their key bytes (TQLMGroupKey), each with
// the bytes of its values (TQLMGroupRow): added one after another, then
// read back in key order, rows of equal keys in the order they came, each
// told whether its key equals the one before.
class TQLMGroupRowSort {
public:
    void Add(std::string_view key, std::string_view record);
    // Every row is in: the first one in key order becomes current; false
    // where there is none.
    bool Finish();
    // The next row in key order becomes current; false after the last.
    bool Next();
    std::string_view Key() const;
    std::string_view Record() const;
    bool EqualToBefore() const noexcept { return equal_; }
    size_t Rows() const noexcept { return entries_.size(); }

private:
    struct TEntry {
        size_t At;
        uint32_t KeySize;
        uint32_t RecordSize;
    };
    std::string bytes_;
    std::vector<TEntry> entries_;
    size_t next_ = 0;
    bool equal_ = false;
};
