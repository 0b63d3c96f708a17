/*
 * Holds texts read from a table's texts in one string, each with an entry of its place, start and
 * size, and, after Seal, an open-addressed hash of entry numbers keyed by place. Texts come in
 * either by Gather, where every KeyText asked for is read and kept until Seal, or by Reserve and
 * Keep followed by Seal. KeyText and KeyTextPair then answer from the kept texts by place and fall
 * back to the source for any other. Clear empties everything and ends any gathering.
 */
#include "dbengine/storage/TQLMSortTexts.h"

#include <algorithm>
#include <cstring>

namespace {

// Seal and Find keep only the low bits (the mask) as the slot, so the high bits are folded into
// them first.
uint64_t Mix(uint64_t place) noexcept {
    place ^= place >> 33;
    place *= 0xff51afd7ed558ccdull;
    return place ^ (place >> 33);
}

} // namespace

uint64_t TQLMSortTexts::PlaceOf(const uint8_t* slot) noexcept {
    uint64_t place;
    std::memcpy(&place, slot, sizeof place);
    return place;
}

void TQLMSortTexts::Gather(size_t texts) {
    Clear();
    // The reservation stops at the count kMostBytes could hold at kBytesPerText each: 64 MiB / 32
    // = 2,097,152 entries.
    kept_.reserve(std::min(texts, kMostBytes / kBytesPerText));
    gathering_ = true;
    complete_ = true;
}

std::string_view TQLMSortTexts::GatherText(int32_t fieldNo, const uint8_t* slot) {
    const std::string_view text = source_.KeyTextOnce(fieldNo, slot);
    // Once one text does not fit, complete_ stays false and no later text is kept, however small,
    // until the next Gather.
    if (!complete_ ||
        texts_.size() + text.size() + (kept_.size() + 1) * kBytesPerText > kMostBytes) {
        complete_ = false;
        return text;
    }
    kept_.push_back({PlaceOf(slot), texts_.size(), text.size()});
    texts_.append(text);
    return text;
}

void TQLMSortTexts::Reserve(size_t texts, size_t bytes) {
    kept_.reserve(kept_.size() + texts);
    texts_.reserve(texts_.size() + bytes);
}

void TQLMSortTexts::Keep(int32_t fieldNo, const uint8_t* slot) {
    const std::string_view text = source_.KeyText(fieldNo, slot);
    kept_.push_back({PlaceOf(slot), texts_.size(), text.size()});
    texts_.append(text);
}

void TQLMSortTexts::Seal() {
    gathering_ = false;
    // A power of two of at least 16 and at least twice the count keeps the table at most half
    // full, so each probe ends at an empty slot: 20 texts give 64 slots.
    size_t size = 16;
    while (size < 2 * kept_.size())
        size *= 2;
    slots_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < kept_.size(); ++i) {
        size_t at = Mix(kept_[i].Place) & mask;
        while (slots_[at] != 0 && kept_[slots_[at] - 1].Place != kept_[i].Place)
            at = (at + 1) & mask;
        // A place kept twice keeps its first entry only.
        if (slots_[at] == 0)
            slots_[at] = static_cast<uint32_t>(i + 1);
    }
}

void TQLMSortTexts::Clear() noexcept {
    gathering_ = false;
    complete_ = false;
    texts_.clear();
    kept_.clear();
    slots_.clear();
}

size_t TQLMSortTexts::Bytes() const noexcept {
    return texts_.capacity() + kept_.capacity() * sizeof(TKept) +
           slots_.capacity() * sizeof(uint32_t);
}

std::string_view TQLMSortTexts::Find(const uint8_t* slot) const noexcept {
    // Before any Seal there is no table and nothing is found.
    if (slots_.empty())
        return {};
    const uint64_t place = PlaceOf(slot);
    const size_t mask = slots_.size() - 1;
    for (size_t at = Mix(place) & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const TKept& kept = kept_[slots_[at] - 1];
        if (kept.Place == place)
            return kept.Size == 0 ? std::string_view("", 0)
                                  : std::string_view(texts_.data() + kept.Start, kept.Size);
    }
    return {};
}

std::string_view TQLMSortTexts::KeyText(int32_t fieldNo, const uint8_t* slot) {
    if (gathering_)
        return GatherText(fieldNo, slot);
    const std::string_view kept = Find(slot);
    return kept.data() != nullptr ? kept : source_.KeyText(fieldNo, slot);
}

void TQLMSortTexts::KeyTextPair(int32_t fieldNo, const uint8_t* slotA, const uint8_t* slotB,
                                std::string_view& a, std::string_view& b) {
    a = Find(slotA);
    b = Find(slotB);
    if (a.data() != nullptr && b.data() != nullptr)
        return;
    // Neither is kept, so the source reads both together.
    if (a.data() == nullptr && b.data() == nullptr) {
        source_.KeyTextPair(fieldNo, slotA, slotB, a, b);
        return;
    }
    // The kept one stays where it is whatever the source reads.
    if (a.data() == nullptr)
        a = source_.KeyText(fieldNo, slotA);
    else
        b = source_.KeyText(fieldNo, slotB);
}
