#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// The entries of one order of a table (sort key, row id), sorted, with access
// by position. They are kept in chunks of a few hundred, so that a row
// inserted or removed anywhere moves one chunk, not the whole list: filling a
// table in any key order stays linear.
class TPxOrderList {
public:
    using Entry = std::pair<std::string, uint64_t>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        const_iterator() = default;
        const_iterator(const TPxOrderList* list, size_t position) : list_(list), at_(position) {}
        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { return const_iterator(list_, at_++); }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator--(int) { return const_iterator(list_, at_--); }
        const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.at_ == b.at_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.at_ <=> b.at_;
        }

    private:
        const TPxOrderList* list_ = nullptr;
        size_t at_ = 0;
    };

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const Entry& operator[](size_t position) const;
    const Entry& at(size_t position) const;
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    void clear();
    // Replaces the contents with entries already in order.
    void Assign(std::vector<Entry> sorted);
    // Inserts in order (before equal entries' successors); returns the position.
    size_t Insert(Entry entry);
    // Removes one entry equal to `entry`; false when there is none.
    bool Erase(const Entry& entry);
    // Raises std::logic_error when the chunks disagree with their bookkeeping.
    void CheckInvariants() const;

private:
    static constexpr size_t kChunk = 512; // a chunk splits in two above twice this

    size_t ChunkOf(size_t position) const;
    size_t ChunkFor(const Entry& entry) const;
    void Renumber(size_t fromChunk);

    std::vector<std::vector<Entry>> chunks_;
    std::vector<size_t> starts_; // position of each chunk's first entry
    size_t size_ = 0;
};
