#pragma once

#include "dbengine/storage/TQLMKeyTexts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The texts a sort is about to compare, read together from a table's texts
// (`source`), in the order the rows are stored, so that each stretch of its
// BLOB file is read once for all of them rather than once a comparison.
// Other texts are the source's. A value is known by its place (the 8 bytes
// of its key part): one place holds one value while the table lives.
class TQLMSortTexts : public TQLMKeyTexts {
public:
    // Texts and their map, together, are kept up to about this many bytes
    // by a caller that counts them first (Bytes).
    static constexpr size_t kMostBytes = size_t{64} << 20;
    // The bytes one kept text costs besides its own.
    static constexpr size_t kBytesPerText = 32;

    explicit TQLMSortTexts(TQLMKeyTexts& source) : source_(source) {}

    // From here to Seal every text asked for (KeyText) is read once from
    // the source and kept, as far as the bytes allow; Complete tells whether
    // all were.
    void Gather(size_t texts);
    bool Complete() const noexcept { return complete_; }
    // Room for `texts` texts of `bytes` bytes in all, kept next.
    void Reserve(size_t texts, size_t bytes);
    // Reads and keeps the text of the value of field `fieldNo` at `slot`.
    void Keep(int32_t fieldNo, const uint8_t* slot);
    // Readies the kept texts to be handed out: after the last Keep, and
    // ends a Gather.
    void Seal();
    void Clear() noexcept;
    size_t Bytes() const noexcept;

    std::string_view KeyText(int32_t fieldNo, const uint8_t* slot) override;
    void KeyTextPair(int32_t fieldNo, const uint8_t* slotA, const uint8_t* slotB,
                     std::string_view& a, std::string_view& b) override;

private:
    struct TKept {
        uint64_t Place;
        uint64_t Start; // in texts_
        size_t Size;
    };
    // The kept text at the slot's place, or none (a null data pointer).
    std::string_view Find(const uint8_t* slot) const noexcept;
    static uint64_t PlaceOf(const uint8_t* slot) noexcept;

    // KeyText while gathering.
    std::string_view GatherText(int32_t fieldNo, const uint8_t* slot);

    TQLMKeyTexts& source_;
    bool gathering_ = false;
    bool complete_ = false;
    std::string texts_;
    std::vector<TKept> kept_;
    // Index + 1 into kept_ at its place's hash, open addressing; 0: empty.
    std::vector<uint32_t> slots_;
};
