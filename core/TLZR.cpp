/*
 * Compresses one block at a time into a flag byte and groups of up to 16 items, each group led by
 * a 16-bit control word whose bits, highest first, mark each item as a literal byte (0) or coded
 * (1). A coded copy holds a 12-bit offset back (1 to 4,095) and a 4-bit length minus 3; a run,
 * marked by offset 0, holds a 12-bit count minus 16 and the byte to repeat. Compress clears the
 * table of recent positions per block, so blocks decode independently, and stores the input when
 * coding would not shrink it. Decompress checks every bound and raises ELzrw1KHCompressor on
 * damaged input.
 */
#include "core/TLZR.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kHashSize = 4096;
constexpr uint16_t kUnused = 0xFFFF;
constexpr int kMaxOffset = 4095;
constexpr int kMinCopy = 3;
constexpr int kMaxCopy = 18;
constexpr int kMinRun = 16;
constexpr int kMaxRun = 4095;
constexpr int kItemsPerGroup = 16;

// Mixes the next three bytes into a 12-bit index into hash_.
uint32_t HashOf(const uint8_t* p) {
    const uint32_t mixed = ((((uint32_t{p[0]} << 4) ^ p[1]) << 4) ^ p[2]);
    return ((mixed * 40543u) >> 4) & 0xFFF;
}

[[noreturn]] void Corrupt() {
    throw ELzrw1KHCompressor("LZRW1KH : compressed block is damaged");
}

// Writes the control word high byte first.
void PutControl(uint8_t* at, uint16_t control) {
    at[0] = static_cast<uint8_t>(control >> 8);
    at[1] = static_cast<uint8_t>(control & 0xFF);
}

} // namespace

TLZR::TLZR() {
    try {
        hash_.assign(kHashSize, kUnused);
    } catch (const std::bad_alloc&) {
        throw ELzrw1KHCompressor("LZRW1KH : no memory for HASH table");
    }
}

int TLZR::Compress(const uint8_t* src, int length, uint8_t* dst) {
    std::fill(hash_.begin(), hash_.end(), kUnused);
    dst[0] = kFlagCompressed;
    int controlAt = 1;
    int out = 3;
    uint16_t control = 0;
    int items = 0;
    int in = 0;
    // Stops once output passes the input size, since the block is then stored.
    while (in < length && out <= length) {
        // A full group gets its control word written, and two bytes are reserved for the next.
        if (items == kItemsPerGroup) {
            PutControl(dst + controlAt, control);
            controlAt = out;
            out += 2;
            control = 0;
            items = 0;
        }
        // Runs are tried first; since the count is at most 4,079, the zero byte and the count's
        // high nibble read as offset 0.
        int run = 1;
        while (in + run < length && run < kMaxRun && src[in + run] == src[in]) {
            ++run;
        }
        control = static_cast<uint16_t>(control << 1);
        ++items;
        if (run >= kMinRun) {
            const int count = run - kMinRun;
            dst[out++] = 0;
            dst[out++] = static_cast<uint8_t>(count >> 8);
            dst[out++] = static_cast<uint8_t>(count & 0xFF);
            dst[out++] = src[in];
            control |= 1;
            in += run;
            continue;
        }
        int copy = 0;
        int offset = 0;
        // Only the latest position with the same hash is tried, and the current position replaces
        // it whether or not it matches.
        if (in + kMinCopy <= length) {
            const uint32_t h = HashOf(src + in);
            const uint16_t candidate = hash_[h];
            hash_[h] = static_cast<uint16_t>(in);
            offset = in - candidate;
            if (candidate != kUnused && offset > 0 && offset <= kMaxOffset) {
                const int limit = std::min(kMaxCopy, length - in);
                while (copy < limit && src[candidate + copy] == src[in + copy]) {
                    ++copy;
                }
            }
        }
        if (copy >= kMinCopy) {
            // Example: offset 100 and copy 5 give word 1602, bytes 0x06 0x42.
            const int word = (offset << 4) | (copy - kMinCopy);
            dst[out++] = static_cast<uint8_t>(word >> 8);
            dst[out++] = static_cast<uint8_t>(word & 0xFF);
            control |= 1;
            in += copy;
        } else {
            dst[out++] = src[in++];
        }
    }
    // The last group's bits move to the top, so 3 items use bits 15 to 13.
    PutControl(dst + controlAt, static_cast<uint16_t>(control << (kItemsPerGroup - items)));
    // Stored form is the flag byte plus the input, length + 1 bytes.
    if (out > length) {
        dst[0] = kFlagStored;
        if (length > 0) {
            std::memcpy(dst + 1, src, static_cast<size_t>(length));
        }
        return length + 1;
    }
    return out;
}

int TLZR::Decompress(const uint8_t* src, int length, uint8_t* dst) const {
    if (length < 1) {
        Corrupt();
    }
    if (src[0] == kFlagStored) {
        if (length - 1 > kSliceSize) {
            Corrupt();
        }
        if (length > 1) {
            std::memcpy(dst, src + 1, static_cast<size_t>(length - 1));
        }
        return length - 1;
    }
    if (src[0] != kFlagCompressed) {
        Corrupt();
    }
    int in = 1;
    int out = 0;
    auto need = [&](int bytes) {
        if (in + bytes > length) {
            Corrupt();
        }
    };
    auto room = [&](int bytes) {
        if (out + bytes > kSliceSize) {
            Corrupt();
        }
    };
    while (in < length) {
        need(2);
        uint16_t control = static_cast<uint16_t>((src[in] << 8) | src[in + 1]);
        in += 2;
        // A group may end early at the input's end; its remaining control bits are ignored.
        for (int item = 0; item < kItemsPerGroup && in < length; ++item) {
            const bool coded = (control & 0x8000) != 0;
            control = static_cast<uint16_t>(control << 1);
            if (!coded) {
                room(1);
                dst[out++] = src[in++];
                continue;
            }
            need(2);
            const int offset = (src[in] << 4) | (src[in + 1] >> 4);
            if (offset == 0) {
                need(4);
                const int run = (((src[in + 1] & 0x0F) << 8) | src[in + 2]) + kMinRun;
                room(run);
                std::memset(dst + out, src[in + 3], static_cast<size_t>(run));
                out += run;
                in += 4;
                continue;
            }
            const int copy = (src[in + 1] & 0x0F) + kMinCopy;
            in += 2;
            // A copy may not reach before the block's start.
            if (offset > out) {
                Corrupt();
            }
            room(copy);
            for (int i = 0; i < copy; ++i, ++out) {
                dst[out] = dst[out - offset]; // may overlap its own output
            }
        }
    }
    return out;
}
