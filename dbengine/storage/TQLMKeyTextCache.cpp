/*
 * Keeps texts by BLOB offset in two generations, each bounded by half the cache's bytes. Keep
 * copies only into the newer one; Find tries it, then the older, copying a hit forward when room
 * allows. A generation copies texts into fixed blocks and finds them through a linear-probing map;
 * once an addition would pass its bound it stays full until MakeRoom swaps the two and resets the
 * new newer one.
 */
#include "dbengine/storage/TQLMKeyTextCache.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t kFirstSlots = 1024;

// Mixes the offset's bits before the mask takes the low ones, so offsets close together do not
// crowd neighbouring slots.
uint64_t HashOf(int64_t offset) noexcept {
    auto hash = static_cast<uint64_t>(offset);
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    return hash ^ (hash >> 33);
}

} // namespace

// Texts in blocks of kBlockBytes, found through an open-addressing map at
// most half full.
class TQLMKeyTextCache::TGeneration {
public:
    explicit TGeneration(size_t bytes) : bytes_(bytes) {}

    std::string_view Find(int64_t offset) const {
        if (slots_.empty())
            return {};
        const TSlot& slot = slots_[SlotOf(offset)];
        return slot.Text != nullptr ? std::string_view(slot.Text, slot.Size) : std::string_view();
    }

    // The kept copy, or none where the generation has no room for it.
    std::string_view Keep(int64_t offset, std::string_view text) {
        // A full generation keeps nothing more until Reset, even a short text; a text over
        // kBlockBytes could fit no block.
        if (full_ || text.size() > kBlockBytes)
            return {};
        // Keeps the map at most half full: with 1024 slots, the 513th text doubles it to 2048
        // first.
        if ((count_ + 1) * 2 > slots_.size() && !Grow())
            return {};
        // A text that does not fit the rest of the current block opens a new block, leaving that
        // tail unused.
        if (blocks_.empty() || used_ + text.size() > kBlockBytes) {
            if (!Fits(kBlockBytes, 0))
                return {};
            blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
            used_ = 0;
        }
        TSlot& slot = slots_[SlotOf(offset)];
        // An offset already kept returns its earlier copy and uses no block bytes.
        if (slot.Text != nullptr)
            return {slot.Text, slot.Size};
        char* kept = blocks_.back().get() + used_;
        // An empty text still gets a non-null pointer into the block, so its slot counts as taken
        // and Find reports it found.
        if (!text.empty())
            std::memcpy(kept, text.data(), text.size());
        used_ += text.size();
        slot = TSlot{offset, kept, text.size()};
        ++count_;
        return {kept, text.size()};
    }

    bool Full() const noexcept { return full_; }

    void Reset() noexcept {
        std::vector<std::unique_ptr<char[]>>().swap(blocks_);
        std::vector<TSlot>().swap(slots_);
        used_ = 0;
        count_ = 0;
        full_ = false;
    }

    size_t Bytes() const noexcept {
        // Each block counts with its pointer, and the map counts by slots, so the bound covers
        // bookkeeping as well as text.
        return blocks_.size() * (kBlockBytes + sizeof(blocks_[0])) + slots_.size() * sizeof(TSlot);
    }

    void CheckInvariants() const {
        if (Bytes() > bytes_)
            throw std::logic_error("key text cache: a generation past its bytes");
        size_t kept = 0;
        for (const TSlot& slot : slots_) {
            if (slot.Text == nullptr)
                continue;
            ++kept;
            bool inside = false;
            for (const auto& block : blocks_)
                inside = inside || (slot.Text >= block.get() &&
                                    slot.Text + slot.Size <= block.get() + kBlockBytes);
            if (!inside || slots_[SlotOf(slot.Offset)].Text != slot.Text)
                throw std::logic_error("key text cache: a text not where its map says");
        }
        if (kept != count_)
            throw std::logic_error("key text cache: count differs from the map");
    }

private:
    struct TSlot {
        int64_t Offset = 0;
        const char* Text = nullptr; // nullptr: empty slot
        size_t Size = 0;
    };

    // Whether `moreBlockBytes` and `moreSlots` fit the generation's bytes;
    // once something does not, the generation is full.
    bool Fits(size_t moreBlockBytes, size_t moreSlots) {
        // Fullness sticks: one refused request marks the generation full even if a smaller one
        // would still fit.
        full_ = full_ ||
                Bytes() + moreBlockBytes + sizeof(blocks_[0]) + moreSlots * sizeof(TSlot) > bytes_;
        return !full_;
    }

    size_t SlotOf(int64_t offset) const noexcept {
        const size_t mask = slots_.size() - 1;
        size_t at = HashOf(offset) & mask;
        while (slots_[at].Text != nullptr && slots_[at].Offset != offset)
            at = (at + 1) & mask;
        return at;
    }

    bool Grow() {
        const size_t size = slots_.empty() ? kFirstSlots : slots_.size() * 2;
        if (!Fits(0, size))
            return false;
        // Only the map is rebuilt; texts stay in their blocks, so views already handed out stay
        // valid.
        std::vector<TSlot> old(size);
        old.swap(slots_);
        for (const TSlot& slot : old)
            if (slot.Text != nullptr)
                slots_[SlotOf(slot.Offset)] = slot;
        return true;
    }

    size_t bytes_; // that the generation may hold
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;
    std::vector<TSlot> slots_;
    size_t count_ = 0;
    bool full_ = false;
};

TQLMKeyTextCache::TQLMKeyTextCache(size_t mostBytes)
    : newer_(std::make_unique<TGeneration>(mostBytes / 2)),
      older_(std::make_unique<TGeneration>(mostBytes / 2)) {}

TQLMKeyTextCache::~TQLMKeyTextCache() = default;

std::string_view TQLMKeyTextCache::Find(int64_t offset) {
    if (const std::string_view text = newer_->Find(offset); text.data() != nullptr)
        return text;
    const std::string_view text = older_->Find(offset);
    if (text.data() == nullptr)
        return text;
    // Copied forward so the text outlives the next MakeRoom; without room the older copy is
    // returned.
    const std::string_view moved = newer_->Keep(offset, text);
    return moved.data() != nullptr ? moved : text;
}

std::string_view TQLMKeyTextCache::Keep(int64_t offset, std::string_view text) {
    const std::string_view kept = newer_->Keep(offset, text);
    return kept.data() != nullptr ? kept : text;
}

// Nothing happens until the newer generation is full; then the older one's texts are freed, ending
// the views into them, and its emptied object becomes the newer one.
void TQLMKeyTextCache::MakeRoom() noexcept {
    if (!newer_->Full())
        return;
    std::swap(newer_, older_);
    newer_->Reset();
}

void TQLMKeyTextCache::Clear() noexcept {
    newer_->Reset();
    older_->Reset();
}

size_t TQLMKeyTextCache::Bytes() const noexcept {
    return newer_->Bytes() + older_->Bytes();
}

void TQLMKeyTextCache::CheckInvariants() const {
    newer_->CheckInvariants();
    older_->CheckInvariants();
}
