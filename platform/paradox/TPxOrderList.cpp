/*
 * Keeps a sorted list of (key, row id) pairs cut into chunks, each a sorted vector, with starts_
 * holding the list position of each chunk's first entry. A position lookup is a binary search over
 * starts_, and an edit shifts entries inside one chunk only. Assign cuts presorted input into
 * chunks of kChunk. Insert and Erase choose a chunk by its last entry, edit it, split it above
 * 2*kChunk or drop it when empty, then renumber starts_ from that chunk on. operator[] and ChunkOf
 * depend on starts_ being renumbered after every change in a chunk's size.
 */
#include "platform/paradox/TPxOrderList.h"

#include <algorithm>
#include <stdexcept>

const TPxOrderList::Entry& TPxOrderList::operator[](size_t position) const {
    size_t chunk = ChunkOf(position);
    // The offset inside the chunk is the position less the chunk's start: with starts {0, 600},
    // position 650 is entry 50 of chunk 1. Only at() checks the range.
    return chunks_[chunk][position - starts_[chunk]];
}

const TPxOrderList::Entry& TPxOrderList::at(size_t position) const {
    if (position >= size_) {
        throw std::out_of_range("TPxOrderList: position " + std::to_string(position) +
                                " past the end");
    }
    return (*this)[position];
}

void TPxOrderList::clear() {
    chunks_.clear();
    starts_.clear();
    size_ = 0;
}

void TPxOrderList::Assign(std::vector<Entry> sorted) {
    clear();
    // Example: 1100 entries with kChunk 512 become chunks of 512, 512 and 76.
    for (size_t from = 0; from < sorted.size(); from += kChunk) {
        size_t to = std::min(sorted.size(), from + kChunk);
        chunks_.emplace_back(std::make_move_iterator(sorted.begin() + static_cast<long>(from)),
                             std::make_move_iterator(sorted.begin() + static_cast<long>(to)));
    }
    size_ = sorted.size();
    // The slots are sized here and filled by Renumber(0).
    starts_.resize(chunks_.size());
    Renumber(0);
}

size_t TPxOrderList::Insert(Entry entry) {
    if (chunks_.empty()) {
        chunks_.emplace_back(1, std::move(entry));
        starts_.push_back(0);
        size_ = 1;
        return 0;
    }
    size_t chunk = ChunkFor(entry);
    std::vector<Entry>& entries = chunks_[chunk];
    // lower_bound places the new entry before any entries equal to it.
    auto it = std::lower_bound(entries.begin(), entries.end(), entry);
    size_t offset = static_cast<size_t>(it - entries.begin());
    entries.insert(it, std::move(entry));
    ++size_;
    // A chunk splits only once it holds more than 2*kChunk entries: at 1025 it keeps 512 and the
    // new chunk after it takes 513.
    if (entries.size() > 2 * kChunk) {
        std::vector<Entry> upper(std::make_move_iterator(entries.begin() + kChunk),
                                 std::make_move_iterator(entries.end()));
        entries.resize(kChunk);
        chunks_.insert(chunks_.begin() + static_cast<long>(chunk) + 1, std::move(upper));
        // The appended slot only makes starts_ as long as chunks_; Renumber(chunk) rewrites every
        // start from this chunk on.
        starts_.push_back(0);
    }
    Renumber(chunk);
    // The position is read after Renumber, so it includes the chunk's updated start.
    return starts_[chunk] + offset;
}

bool TPxOrderList::Erase(const Entry& entry) {
    if (chunks_.empty()) {
        return false;
    }
    size_t chunk = ChunkFor(entry);
    std::vector<Entry>& entries = chunks_[chunk];
    auto it = std::lower_bound(entries.begin(), entries.end(), entry);
    // An entry above every stored one is routed to the last chunk, where lower_bound gives end, so
    // the call returns false.
    if (it == entries.end() || *it != entry) {
        return false;
    }
    entries.erase(it);
    --size_;
    // An empty chunk is removed so that ChunkFor never calls back() on an empty vector; dropping
    // the last start is enough because Renumber rewrites the rest.
    if (entries.empty()) {
        chunks_.erase(chunks_.begin() + static_cast<long>(chunk));
        starts_.pop_back();
    }
    Renumber(chunk);
    return true;
}

// The chunk holding a position (the last chunk for the end position).
size_t TPxOrderList::ChunkOf(size_t position) const {
    // The last start not above the position wins: with starts {0, 600}, position 600 gives chunk
    // 1, and size_ gives the last chunk.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
    return static_cast<size_t>(it - starts_.begin()) - 1;
}

// The chunk an entry belongs in: the first whose last entry is not below it.
size_t TPxOrderList::ChunkFor(const Entry& entry) const {
    // Chunks are in order, so their last entries are too and partition_point can binary-search
    // them. An entry above them all goes to the last chunk and is appended.
    auto it = std::partition_point(chunks_.begin(), chunks_.end(),
                                   [&](const std::vector<Entry>& c) { return c.back() < entry; });
    return it == chunks_.end() ? chunks_.size() - 1 : static_cast<size_t>(it - chunks_.begin());
}

void TPxOrderList::Renumber(size_t fromChunk) {
    for (size_t c = fromChunk; c < chunks_.size(); ++c) {
        // Each start is the previous start plus the previous chunk's size; starts before fromChunk
        // are untouched.
        starts_[c] = c == 0 ? 0 : starts_[c - 1] + chunks_[c - 1].size();
    }
}

void TPxOrderList::CheckInvariants() const {
    size_t counted = 0;
    if (starts_.size() != chunks_.size()) {
        throw std::logic_error("TPxOrderList: chunk starts and chunks differ in number");
    }
    for (size_t c = 0; c < chunks_.size(); ++c) {
        // Each chunk must be non-empty, at most 2*kChunk long, and start where the entries before
        // it end.
        if (chunks_[c].empty() || chunks_[c].size() > 2 * kChunk || starts_[c] != counted) {
            throw std::logic_error("TPxOrderList: chunk " + std::to_string(c) + " is malformed");
        }
        if (!std::is_sorted(chunks_[c].begin(), chunks_[c].end()) ||
            (c > 0 && chunks_[c].front() < chunks_[c - 1].back())) {
            throw std::logic_error("TPxOrderList: entries out of order in chunk " +
                                   std::to_string(c));
        }
        counted += chunks_[c].size();
    }
    if (counted != size_) {
        throw std::logic_error("TPxOrderList: the size disagrees with the chunks");
    }
}
