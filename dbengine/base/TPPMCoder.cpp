/*
 * Compresses and expands byte buffers with a prediction-by-partial-matching context model that
 * drives a carry-less range coder. A TModel owns one anonymous mapping that holds recent text at
 * its bottom, a sub-allocator of 12-byte units above it, and contexts linked by suffix offsets.
 * Encode and DecodeWith each call Start to build a fresh model, code bytes one at a time with
 * EncodeSymbol or DecodeSymbol, and then Free the mapping. Both sides update the model identically
 * after every symbol, so the decoder stays in step only with the memory size and order that the
 * 4-byte header carries.
 */
#include "dbengine/base/TPPMCoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

// Capacity of the suffix stack in CreateSuccessors; Encode and the header limit the order to 16,
// well within it.
constexpr int kMaxOrder = 64;
// Allocation unit: a context fills one unit and two 6-byte states share one, so an array of n
// states needs (n + 1) / 2 units.
constexpr std::uint32_t kUnitSize = 12;
constexpr int kNumIndexes = 38; // 4 + 4 + 4 + 26 size classes
// A state whose frequency passes this triggers Rescale, which halves the context's statistics so
// frequencies stay within a byte.
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kTotBits = kIntBits + kPeriodBits;
// Binary-context probabilities are 14-bit fractions of kBinScale (16384); EncodeBin divides range
// by this scale with a shift.
constexpr unsigned kBinScale = 1u << kTotBits;
// A binSumm row is the lone state's frequency minus one (UpdateBin caps it at 128). The column
// adds prevSuccess (0 or 1), NS2BSIndx (0, 2, 4 or 6) and hiBitsFlag (0 or 8), so it is at most
// 15.
constexpr int kBinRows = 128, kBinColumns = 16;
// A see row comes from NS2Indx capped at 42, and the column from the three flag bits that
// MakeEscFreq sets.
constexpr int kSeeRows = 43, kSeeColumns = 8;
// The coder emits its top byte when low and low + range agree in it (their XOR is below kTop), and
// forces that when range drops under kBot.
constexpr std::uint32_t kTop = 1u << 24, kBot = 1u << 15;

// Starting escape weights for the eight binSumm column patterns; RestartModel divides each by the
// row number plus two.
constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                          0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by a binary probability shifted right by ten, which gives 0 to 15 because probabilities
// stay below 16384; the result becomes initEsc.
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// A symbol state as it lies in model memory: symbol, frequency, successor (6 bytes).
struct State {
    std::uint8_t Symbol = 0;
    std::uint8_t Freq = 0;
    // Offset of the context that follows this symbol, an offset into the text while no context has
    // been built for it yet, or 0.
    std::uint32_t Successor = 0;
};

// Secondary escape estimation cell.
struct See {
    std::uint16_t Summ = 0;
    std::uint8_t Shift = 0;
    std::uint8_t Count = 0;

    // Returns the running mean Summ / 2^Shift, never below 1, and removes it from Summ. An escape
    // later adds the coded total back, so Summ tracks a moving average. With Summ 80 and Shift 3,
    // the mean is 10 and Summ drops to 70.
    unsigned Mean() {
        unsigned r = Summ >> Shift;
        Summ = std::uint16_t(Summ - r);
        return r + (r == 0);
    }
    // Called on each successful use. When Count runs out, Summ doubles and Shift grows, so the
    // mean keeps its value while its averaging period lengthens, until Shift reaches kPeriodBits.
    // Count restarts at 3 << Shift, using Shift before the increment.
    void Update() {
        if (Shift < kPeriodBits && --Count == 0) {
            Summ = std::uint16_t(Summ << 1);
            Count = std::uint8_t(3 << Shift++);
        }
    }
};

struct Tables {
    std::uint8_t Indx2Units[kNumIndexes]{};
    std::uint8_t Units2Indx[128]{};
    std::uint8_t NS2Indx[256]{};
    std::uint8_t NS2BSIndx[256]{};
    std::uint8_t HB2Flag[256]{};

    constexpr Tables() {
        // Size classes hold 1-4 units, 6-12 in steps of 2, 15-24 in steps of 3, then steps of 4 up
        // to 128 units. Units2Indx[nu - 1] is the smallest class with at least nu units, so 5
        // units map to class 4 (6 units).
        for (int i = 0, k = 0; i < kNumIndexes; ++i) {
            int step = i >= 12 ? 4 : (i >> 2) + 1;
            do {
                Units2Indx[k++] = std::uint8_t(i);
            } while (--step);
            Indx2Units[i] = std::uint8_t(k);
        }
        // Indexed by a suffix's state count minus one: one state gives 0, two give 2, three to
        // eleven give 4, and more give 6.
        NS2BSIndx[0] = 0;
        NS2BSIndx[1] = 2;
        for (int i = 2; i < 11; ++i)
            NS2BSIndx[i] = 4;
        for (int i = 11; i < 256; ++i)
            NS2BSIndx[i] = 6;
        // Identity for 0-2, then runs that grow by one: entry 3 gives 3, 4-5 give 4, 6-8 give 5,
        // 9-12 give 6, and so on.
        int i = 0;
        for (; i < 3; ++i)
            NS2Indx[i] = std::uint8_t(i);
        for (int m = i, k = 1; i < 256; ++i) {
            NS2Indx[i] = std::uint8_t(m);
            if (--k == 0)
                k = (++m) - 2;
        }
        // Byte values from 0x40 up contribute 8 to the binSumm column.
        for (int j = 0; j < 256; ++j)
            HB2Flag[j] = j < 0x40 ? 0 : 8;
    }
};

constexpr Tables kTables;

// Output that refuses to grow past its capacity.
struct ByteSink {
    std::uint8_t* out;
    std::size_t capacity;
    std::size_t pos = 0;
    // Sticky: once a byte is dropped the flag stays set, Encode stops feeding input, and it
    // reports 0.
    bool overflow = false;
    void Put(std::uint8_t b) {
        if (pos < capacity)
            out[pos++] = b;
        else
            overflow = true;
    }
};

// Input that reads all ones past its end.
struct ByteSource {
    const std::uint8_t* in;
    std::size_t size;
    std::size_t pos = 0;
    // Get never reads past size, so short or damaged input keeps every read inside the buffer.
    std::uint8_t Get() { return pos < size ? in[pos++] : 0xFF; }
};

} // namespace

// The model: sub-allocated memory holding contexts (12 bytes: NumStats u16, SummFreq
// u16, Stats u32, Suffix u32; a context with one state keeps it in place of SummFreq and
// Stats) and state arrays, addressed by 32-bit offsets from the heap base.
struct TPPMCoder::TModel {
    // Start of the mapping; every model address below is a 32-bit offset from it.
    std::uint8_t* base = nullptr;
    std::size_t mapped = 0;
    std::uint32_t size = 0;
    // alignOffset is 1 to 4, so the text starts above offset 0, and 0 can mark a missing context,
    // successor or list end.
    std::uint32_t alignOffset = 0;

    // Heads of per-class singly linked free lists, linked through the first four bytes of each
    // block; 0 ends a list.
    std::uint32_t freeList[kNumIndexes]{};
    // text grows up from alignOffset and must stay below unitsStart. loUnit grows up from
    // unitsStart for state arrays, while hiUnit grows down from the top for contexts; the gap
    // between them is unused.
    std::uint32_t text = 0, unitsStart = 0, loUnit = 0, hiUnit = 0;
    // Counts down the slow allocations that found every free list empty; at 0 the next slow
    // allocation glues free blocks first.
    std::uint32_t glueCount = 0;

    // minContext is the context the next symbol is coded in, maxContext the one coding started
    // from before any escapes, and foundState the state of the last coded symbol.
    std::uint32_t minContext = 0, maxContext = 0, foundState = 0;
    // orderFall is how many orders the coder stands below its maximum, 0 meaning minContext is at
    // maximum order; prevSuccess is 1 after a confident hit and selects the binSumm column.
    unsigned orderFall = 0, initEsc = 0, prevSuccess = 0, maxOrder = 0, hiBitsFlag = 0;
    std::int32_t runLength = 0, initRL = 0;
    std::uint16_t binSumm[kBinRows][kBinColumns]{};
    See see[kSeeRows][kSeeColumns]{};
    // Handed out for a 256-state context, so its updates touch no real cell.
    See dummySee{};

    // Range coder.
    std::uint32_t low = 0, range = 0, code = 0;
    // Set only while Encode or DecodeWith runs.
    ByteSink* sink = nullptr;
    ByteSource* source = nullptr;
    bool damaged = false;

    ~TModel() { Free(); }

    // Mapped rather than allocated: the system hands out zeroed pages as the
    // model first touches them, so coding a small buffer costs what the model
    // uses of its memory, not the whole of it.
    bool Alloc(std::uint32_t bytes) {
        Free();
        // With bytes at 1 MiB, bytes & 3 is 0 and the offset is 4. The mapping adds one unit past
        // the heap for the list head that GlueFreeBlocks builds at alignOffset + size.
        alignOffset = 4 - (bytes & 3);
        const std::size_t length = std::size_t(alignOffset) + bytes + kUnitSize;
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // Free has already run, so a failure leaves no mapping behind.
        if (p == MAP_FAILED)
            return false;
        base = static_cast<std::uint8_t*>(p);
        mapped = length;
        size = bytes;
        return true;
    }
    // Resets base, so the destructor or a second call does nothing more.
    void Free() {
        if (base)
            munmap(base, mapped);
        base = nullptr;
        mapped = 0;
        size = 0;
    }

    // --- raw memory access -------------------------------------------------------
    std::uint16_t U16(std::uint32_t at) const {
        // memcpy reads fields at any alignment, since 6-byte states leave offsets unaligned;
        // values are in host byte order.
        std::uint16_t v;
        std::memcpy(&v, base + at, 2);
        return v;
    }
    void SetU16(std::uint32_t at, std::uint32_t v) {
        auto w = std::uint16_t(v);
        std::memcpy(base + at, &w, 2);
    }
    std::uint32_t U32(std::uint32_t at) const {
        std::uint32_t v;
        std::memcpy(&v, base + at, 4);
        return v;
    }
    void SetU32(std::uint32_t at, std::uint32_t v) { std::memcpy(base + at, &v, 4); }

    unsigned NumStats(std::uint32_t c) const { return U16(c); }
    void SetNumStats(std::uint32_t c, unsigned v) { SetU16(c, v); }
    unsigned SummFreq(std::uint32_t c) const { return U16(c + 2); }
    void SetSummFreq(std::uint32_t c, unsigned v) { SetU16(c + 2, v); }
    std::uint32_t Stats(std::uint32_t c) const { return U32(c + 4); }
    void SetStats(std::uint32_t c, std::uint32_t v) { SetU32(c + 4, v); }
    std::uint32_t Suffix(std::uint32_t c) const { return U32(c + 8); }
    void SetSuffix(std::uint32_t c, std::uint32_t v) { SetU32(c + 8, v); }
    // A single state sits at offset 2, over SummFreq and Stats, so NumStats must be read first to
    // know which layout applies.
    static std::uint32_t OneState(std::uint32_t c) { return c + 2; }

    // These return references into the heap for in-place updates.
    std::uint8_t& Sym(std::uint32_t s) { return base[s]; }
    std::uint8_t& Freq(std::uint32_t s) { return base[s + 1]; }
    std::uint32_t Successor(std::uint32_t s) const { return U32(s + 2); }
    void SetSuccessor(std::uint32_t s, std::uint32_t v) { SetU32(s + 2, v); }
    State LoadState(std::uint32_t s) const {
        State st;
        st.Symbol = base[s];
        st.Freq = base[s + 1];
        st.Successor = U32(s + 2);
        return st;
    }
    void StoreState(std::uint32_t s, const State& st) {
        base[s] = st.Symbol;
        base[s + 1] = st.Freq;
        SetU32(s + 2, st.Successor);
    }
    void SwapStates(std::uint32_t a, std::uint32_t b) {
        State t = LoadState(a);
        StoreState(a, LoadState(b));
        StoreState(b, t);
    }

    // --- sub-allocator -----------------------------------------------------------
    static unsigned I2U(unsigned indx) { return kTables.Indx2Units[indx]; }
    // Defined for nu from 1 to 128 only.
    static unsigned U2I(unsigned nu) { return kTables.Units2Indx[nu - 1]; }
    static std::uint32_t U2B(unsigned nu) { return std::uint32_t(nu) * kUnitSize; }

    // Pushes the block onto the head of its class list.
    void InsertNode(std::uint32_t node, unsigned indx) {
        SetU32(node, freeList[indx]);
        freeList[indx] = node;
    }
    std::uint32_t RemoveNode(unsigned indx) {
        std::uint32_t node = freeList[indx];
        freeList[indx] = U32(node);
        return node;
    }
    // Keeps the first I2U(newIndx) units and frees the rest. If the rest is not a class size, it
    // goes back as the next smaller class plus a tail of one to three units, whose class index is
    // its unit count minus one. Shrinking 15 units to 6 leaves 9; U2I gives class 6 (10 units), so
    // 8 units go to class 5 and 1 unit to class 0.
    void SplitBlock(std::uint32_t ptr, unsigned oldIndx, unsigned newIndx) {
        unsigned nu = I2U(oldIndx) - I2U(newIndx);
        ptr += U2B(I2U(newIndx));
        unsigned i = U2I(nu);
        if (I2U(i) != nu) {
            unsigned k = I2U(--i);
            InsertNode(ptr + U2B(k), nu - k - 1);
        }
        InsertNode(ptr, i);
    }

    // Free blocks as list nodes: Stamp u16, NU u16, Next u32, Prev u32.
    unsigned Stamp(std::uint32_t n) const { return U16(n); }
    unsigned NU(std::uint32_t n) const { return U16(n + 2); }
    std::uint32_t Next(std::uint32_t n) const { return U32(n + 4); }
    std::uint32_t Prev(std::uint32_t n) const { return U32(n + 8); }

    // Rebuilds the free lists with adjacent free blocks merged. Every listed block is first
    // threaded onto one circular doubly linked list anchored at the spare unit past the heap, with
    // stamp 0 and its unit count.
    void GlueFreeBlocks() {
        const std::uint32_t head = alignOffset + size;
        std::uint32_t n = head;
        glueCount = 255;
        // A doubly-linked list of every free block.
        for (unsigned i = 0; i < kNumIndexes; ++i) {
            auto nu = std::uint16_t(I2U(i));
            std::uint32_t next = freeList[i];
            freeList[i] = 0;
            while (next != 0) {
                std::uint32_t node = next;
                next = U32(node);
                SetU32(node + 4, n); // Next
                SetU32(n + 8, node); // Prev of the previous node
                n = node;
                SetU16(node, 0);      // Stamp
                SetU16(node + 2, nu); // NU
            }
        }
        // The head, and the unused gap at loUnit when there is one, get stamp 1 so a merge stops
        // there.
        SetU16(head, 1);
        SetU32(head + 4, n);
        SetU32(n + 8, head);
        if (loUnit != hiUnit)
            SetU16(loUnit, 1);
        // Merge each free block with the free blocks right behind it.
        while (n != head) {
            std::uint32_t node = n;
            std::uint32_t nu = NU(node);
            for (;;) {
                std::uint32_t node2 = node + nu * kUnitSize;
                nu += NU(node2);
                // A merge stops at any block whose first 16 bits are nonzero. NU is 16 bits, so a
                // merged block stays under 65536 units; absorbed neighbours are unlinked from the
                // list.
                if (Stamp(node2) != 0 || nu >= 0x10000)
                    break;
                SetU32(Prev(node2) + 4, Next(node2));
                SetU32(Next(node2) + 8, Prev(node2));
                SetU16(node + 2, nu);
            }
            n = Next(node);
        }
        // Refill the free lists.
        for (n = Next(head); n != head;) {
            std::uint32_t node = n;
            std::uint32_t next = Next(node);
            unsigned nu = NU(node);
            for (; nu > 128; nu -= 128, node += 128 * kUnitSize)
                InsertNode(node, kNumIndexes - 1);
            unsigned i = U2I(nu);
            if (I2U(i) != nu) {
                unsigned k = I2U(--i);
                InsertNode(node + k * kUnitSize, nu - k - 1);
            }
            InsertNode(node, i);
            n = next;
        }
    }

    // Slow path of AllocUnits. It glues first when glueCount is 0 and retries the exact class,
    // then splits the smallest larger free block. Failing that, it takes bytes from the top of the
    // text area by lowering unitsStart, or returns 0 when the text leaves no room; callers answer
    // 0 with RestartModel.
    std::uint32_t AllocUnitsRare(unsigned indx) {
        if (glueCount == 0) {
            GlueFreeBlocks();
            if (freeList[indx] != 0)
                return RemoveNode(indx);
        }
        unsigned i = indx;
        do {
            if (++i == kNumIndexes) {
                std::uint32_t numBytes = U2B(I2U(indx));
                // This point is reached only after a glue has reset the count to 255 when it was
                // 0, so the count cannot wrap.
                --glueCount;
                if (unitsStart - text > numBytes) {
                    unitsStart -= numBytes;
                    return unitsStart;
                }
                return 0;
            }
        } while (freeList[i] == 0);
        std::uint32_t block = RemoveNode(i);
        SplitBlock(block, i, indx);
        return block;
    }

    // Tries the exact free list, then carves from the low end of the gap between loUnit and
    // hiUnit, then takes the slow path.
    std::uint32_t AllocUnits(unsigned indx) {
        if (freeList[indx] != 0)
            return RemoveNode(indx);
        std::uint32_t numBytes = U2B(I2U(indx));
        if (numBytes <= hiUnit - loUnit) {
            std::uint32_t r = loUnit;
            loUnit += numBytes;
            return r;
        }
        return AllocUnitsRare(indx);
    }

    // Moves the array into a listed free block of the smaller class when there is one, freeing the
    // old block whole; otherwise it frees the tail in place. A block that keeps the same class is
    // returned as it is.
    std::uint32_t ShrinkUnits(std::uint32_t oldPtr, unsigned oldNU, unsigned newNU) {
        unsigned i0 = U2I(oldNU), i1 = U2I(newNU);
        if (i0 == i1)
            return oldPtr;
        if (freeList[i1] != 0) {
            std::uint32_t ptr = RemoveNode(i1);
            std::memmove(base + ptr, base + oldPtr, U2B(newNU));
            InsertNode(oldPtr, i0);
            return ptr;
        }
        SplitBlock(oldPtr, i0, i1);
        return oldPtr;
    }

    // --- model ---------------------------------------------------------------------
    // A fresh model of that memory and order, the range coder at its start; false
    // when the memory cannot be had.
    bool Start(int memoryMB, int order) {
        // The size is memoryMB mebibytes; 256 gives 2^28, which fits in 32 bits.
        if (!Alloc(std::uint32_t(memoryMB) << 20))
            return false;
        maxOrder = unsigned(order);
        RestartModel();
        // The encoder starts with the full 32-bit range; DecodeWith loads the decoder's code
        // register separately.
        low = 0;
        range = 0xFFFFFFFFu;
        return true;
    }

    // Drops every context and rebuilds the order-0 root over all 256 symbols. Both coders call
    // this at the same points in the data, so they stay in step.
    void RestartModel() {
        std::memset(freeList, 0, sizeof(freeList));
        text = alignOffset;
        hiUnit = text + size;
        // The units area is 7/8 of the heap, rounded down to whole units. For 1 MiB that is 917448
        // bytes, which leaves 131128 bytes of text below unitsStart.
        loUnit = unitsStart = hiUnit - size / 8 / kUnitSize * 7 * kUnitSize;
        glueCount = 0;

        orderFall = maxOrder;
        runLength = initRL = -std::int32_t(maxOrder < 12 ? maxOrder : 12) - 1;
        prevSuccess = 0;

        // The root context takes the top unit, and its 256 states of frequency 1 take 128 units at
        // loUnit.
        hiUnit -= kUnitSize;
        minContext = maxContext = hiUnit;
        SetSuffix(minContext, 0);
        SetNumStats(minContext, 256);
        // 256 for the states plus 1 for the escape share, which Rescale recovers as the total
        // minus all frequencies.
        SetSummFreq(minContext, 256 + 1);
        foundState = loUnit;
        SetStats(minContext, loUnit);
        for (unsigned i = 0; i < 256; ++i)
            StoreState(loUnit + 6 * i, State{std::uint8_t(i), 1, 0});
        loUnit += U2B(256 / 2);

        // Each row takes kBinScale minus the column pattern's weight divided by row + 2, so rows
        // for higher frequencies start with a higher hit probability; columns k and k + 8 share a
        // start.
        for (int i = 0; i < kBinRows; ++i)
            for (int k = 0; k < 8; ++k)
                for (int m = 0; m < kBinColumns; m += 8)
                    binSumm[i][k + m] = std::uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
        // Each cell starts with Shift 3 and a mean of 4 * row + 10.
        for (int i = 0; i < kSeeRows; ++i)
            for (int k = 0; k < kSeeColumns; ++k) {
                see[i][k].Shift = kPeriodBits - 4;
                see[i][k].Summ = std::uint16_t((4 * i + 10) << see[i][k].Shift);
                see[i][k].Count = 4;
            }
    }

    // Builds one-state contexts for the symbol just coded, along the suffix chain of minContext.
    // It collects the suffix states for that symbol whose successor still equals foundState's text
    // pointer, and stops at the first one that already has its own context, which becomes the
    // parent. skip leaves foundState itself off the stack. It returns that parent at once when
    // nothing was collected before it, the longest new context otherwise, or 0 when memory runs
    // out.
    std::uint32_t CreateSuccessors(bool skip) {
        std::uint32_t c = minContext;
        std::uint32_t upBranch = Successor(foundState);
        std::uint32_t ps[kMaxOrder];
        unsigned numPs = 0;
        const std::uint8_t fsSymbol = Sym(foundState);
        if (!skip)
            ps[numPs++] = foundState;
        while (Suffix(c)) {
            c = Suffix(c);
            std::uint32_t s;
            if (NumStats(c) != 1) {
                for (s = Stats(c); Sym(s) != fsSymbol; s += 6) {
                }
            } else {
                s = OneState(c);
            }
            std::uint32_t successor = Successor(s);
            if (successor != upBranch) {
                c = successor;
                if (numPs == 0)
                    return c;
                break;
            }
            ps[numPs++] = s;
        }
        // The new state predicts the byte that followed in the text, and its successor points one
        // byte further on.
        State up;
        up.Symbol = base[upBranch];
        up.Successor = upBranch + 1;
        if (NumStats(c) == 1) {
            up.Freq = Freq(OneState(c));
        } else {
            std::uint32_t s;
            for (s = Stats(c); Sym(s) != up.Symbol; s += 6) {
            }
            // The frequency comes from comparing the symbol's count cf with the rest s0 of the
            // parent. Freq 5, SummFreq 20 and NumStats 4 give cf 4 and s0 12; 2cf <= s0 and 5cf >
            // s0, so Freq is 2. Freq 11 gives cf 10 and s0 6, then (20 + 18 - 1) / 12 = 3, so Freq
            // is 4.
            unsigned cf = Freq(s) - 1u;
            unsigned s0 = SummFreq(c) - NumStats(c) - cf;
            up.Freq = std::uint8_t(
                1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
        }
        // Each new context takes a unit from the top of the gap, the one-unit free list or the
        // slow path. Contexts are linked from the shortest outward as the stack pops.
        do {
            std::uint32_t c1;
            if (hiUnit != loUnit) {
                hiUnit -= kUnitSize;
                c1 = hiUnit;
            } else if (freeList[0] != 0) {
                c1 = RemoveNode(0);
            } else {
                c1 = AllocUnitsRare(0);
                if (!c1)
                    return 0;
            }
            SetNumStats(c1, 1);
            StoreState(OneState(c1), up);
            SetSuffix(c1, c);
            SetSuccessor(ps[--numPs], c1);
            c = c1;
        } while (numPs != 0);
        return c;
    }

    // Teaches the model the symbol in foundState after it is coded, then picks the context for the
    // next symbol. It bumps the symbol in minContext's suffix, extends the successor chain or
    // writes the symbol into the text, and adds the symbol to every context escaped from between
    // maxContext and minContext. An allocation failure or a full text area restarts the model.
    void UpdateModel() {
        std::uint32_t fSuccessor = Successor(foundState);
        const std::uint8_t fsSymbol = Sym(foundState);
        const unsigned fsFreq = Freq(foundState);

        // Below 31 (kMaxFreq / 4) the suffix learns too. A lone state gains 1, up to 32. In a
        // list, the state first moves ahead of its predecessor when not smaller, then gains 2
        // while below 115.
        if (fsFreq < kMaxFreq / 4 && Suffix(minContext) != 0) {
            std::uint32_t c = Suffix(minContext);
            if (NumStats(c) == 1) {
                std::uint32_t s = OneState(c);
                if (Freq(s) < 32)
                    ++Freq(s);
            } else {
                std::uint32_t s = Stats(c);
                if (Sym(s) != fsSymbol) {
                    do {
                        s += 6;
                    } while (Sym(s) != fsSymbol);
                    if (Freq(s) >= Freq(s - 6)) {
                        SwapStates(s, s - 6);
                        s -= 6;
                    }
                }
                if (Freq(s) < kMaxFreq - 9) {
                    Freq(s) = std::uint8_t(Freq(s) + 2);
                    SetSummFreq(c, SummFreq(c) + 2);
                }
            }
        }

        // At maximum order the successor chain is extended from minContext, and the text is left
        // alone.
        if (orderFall == 0) {
            minContext = maxContext = CreateSuccessors(true);
            if (minContext == 0) {
                RestartModel();
                return;
            }
            SetSuccessor(foundState, minContext);
            return;
        }

        // The symbol is appended to the text; its new end becomes the successor for states that
        // have no context yet.
        base[text++] = fsSymbol;
        std::uint32_t successor = text;
        if (text >= unitsStart) {
            RestartModel();
            return;
        }

        // A successor at or below the text end is still a text pointer, so real contexts are built
        // for it now.
        if (fSuccessor) {
            if (fSuccessor <= successor) {
                // The successor still points into the text: make real contexts for it.
                std::uint32_t cs = CreateSuccessors(false);
                if (cs == 0) {
                    RestartModel();
                    return;
                }
                fSuccessor = cs;
            }
            // On reaching maximum order again, the new states link to the real context, and the
            // byte just written is taken back when escapes took place.
            if (--orderFall == 0) {
                successor = fSuccessor;
                text -= (maxContext != minContext);
            }
        } else {
            // With no successor yet, the state points at the text, and the next symbol is coded in
            // minContext.
            SetSuccessor(foundState, successor);
            fSuccessor = minContext;
        }

        const unsigned ns = NumStats(minContext);
        // s0 is minContext's total less one per state and less the symbol's frequency above 1.
        const unsigned s0 = SummFreq(minContext) - ns - (fsFreq - 1);

        for (std::uint32_t c = maxContext; c != minContext; c = Suffix(c)) {
            unsigned ns1 = NumStats(c);
            if (ns1 != 1) {
                // An even count means the array's units are full. Four states in 2 units grow to
                // class 2 (3 units). Ten states in 5 units already sit in a 6-unit block, so
                // nothing moves.
                if ((ns1 & 1) == 0) {
                    // The state array is full: grow it by one unit.
                    unsigned oldNU = ns1 >> 1;
                    unsigned i = U2I(oldNU);
                    if (i != U2I(oldNU + 1)) {
                        std::uint32_t ptr = AllocUnits(i + 1);
                        if (!ptr) {
                            RestartModel();
                            return;
                        }
                        std::uint32_t oldPtr = Stats(c);
                        std::memmove(base + ptr, base + oldPtr, U2B(oldNU));
                        InsertNode(oldPtr, i);
                        SetStats(c, ptr);
                    }
                }
                unsigned sf = SummFreq(c);
                // The total gains 1 when this context has fewer than half of minContext's states,
                // and 2 more when it has at most a quarter and its total is still at most 8 per
                // state.
                SetSummFreq(c, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
            } else {
                // A one-state context gets a real array. Its in-place state moves into a fresh
                // unit with its frequency doubled below 30 or set to 120, and the total adds
                // initEsc plus 1 when minContext has more than three states.
                std::uint32_t s = AllocUnits(0);
                if (!s) {
                    RestartModel();
                    return;
                }
                State one = LoadState(OneState(c));
                StoreState(s, one);
                SetStats(c, s);
                if (Freq(s) < kMaxFreq / 4 - 1)
                    Freq(s) = std::uint8_t(Freq(s) << 1);
                else
                    Freq(s) = kMaxFreq - 4;
                SetSummFreq(c, Freq(s) + initEsc + (ns > 3));
            }
            // The new symbol's frequency follows its share in minContext against this context's
            // total. fsFreq 1, total 10 and s0 20 give cf 32 and sf 30, which is under 6 * sf, so
            // the frequency is 2 and the total gains 3. Shares of 6 * sf and up give 4 to 7, which
            // are added to the total.
            std::uint32_t cf = 2 * fsFreq * (SummFreq(c) + 6);
            std::uint32_t sf = s0 + SummFreq(c);
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                SetSummFreq(c, SummFreq(c) + 3);
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                SetSummFreq(c, SummFreq(c) + cf);
            }
            // The state is appended after the existing ones and points to the text position or, at
            // maximum order, to the real context.
            std::uint32_t s = Stats(c) + 6 * ns1;
            StoreState(s, State{fsSymbol, std::uint8_t(cf), successor});
            SetNumStats(c, ns1 + 1);
        }
        // fSuccessor is a context on every path here, and coding resumes from it with no escapes.
        maxContext = minContext = fSuccessor;
    }

    // Halves the frequencies of minContext once one passes kMaxFreq. The found state moves to the
    // front and gains 4; every frequency is then halved, rounding up when orderFall is nonzero,
    // and states are reinserted to keep the list descending. escFreq tracks the total minus all
    // old frequencies, which is the escape share.
    void Rescale() {
        const std::uint32_t stats = Stats(minContext);
        std::uint32_t s = foundState;
        // The found state moves to the front.
        if (s != stats) {
            State tmp = LoadState(s);
            for (; s != stats; s -= 6)
                StoreState(s, LoadState(s - 6));
            StoreState(s, tmp);
        }
        unsigned escFreq = SummFreq(minContext) - Freq(s);
        Freq(s) = std::uint8_t(Freq(s) + 4);
        unsigned adder = orderFall != 0;
        Freq(s) = std::uint8_t((Freq(s) + adder) >> 1);
        unsigned sumFreq = Freq(s);

        unsigned i = NumStats(minContext) - 1;
        do {
            s += 6;
            escFreq -= Freq(s);
            Freq(s) = std::uint8_t((Freq(s) + adder) >> 1);
            sumFreq += Freq(s);
            if (Freq(s) > Freq(s - 6)) {
                std::uint32_t s1 = s;
                State tmp = LoadState(s1);
                do {
                    StoreState(s1, LoadState(s1 - 6));
                    s1 -= 6;
                } while (s1 != stats && tmp.Freq > Freq(s1 - 6));
                StoreState(s1, tmp);
            }
        } while (--i);

        // States halved to 0 sit at the end and are dropped, and their count is added to the
        // escape share. A lone survivor moves into the context with its frequency halved once per
        // halving of escFreq down to 1, and the array's block is freed.
        if (Freq(s) == 0) {
            unsigned numStats = NumStats(minContext);
            do {
                ++i;
                s -= 6;
            } while (Freq(s) == 0);
            escFreq += i;
            SetNumStats(minContext, numStats - i);
            if (NumStats(minContext) == 1) {
                State tmp = LoadState(stats);
                do {
                    tmp.Freq = std::uint8_t(tmp.Freq - (tmp.Freq >> 1));
                    escFreq >>= 1;
                } while (escFreq > 1);
                InsertNode(stats, U2I((numStats + 1) >> 1));
                foundState = OneState(minContext);
                StoreState(foundState, tmp);
                return;
            }
            unsigned n0 = (numStats + 1) >> 1, n1 = (NumStats(minContext) + 1) >> 1;
            if (n0 != n1)
                SetStats(minContext, ShrinkUnits(stats, n0, n1));
        }
        // The new total keeps the halved states plus about half the escape share; coding resumes
        // at the first state.
        SetSummFreq(minContext, sumFreq + escFreq - (escFreq >> 1));
        foundState = Stats(minContext);
    }

    // Chooses the See cell that estimates the escape weight after numMasked symbols were excluded,
    // and returns its mean through escFreq. A 256-state context escapes with weight 1. Otherwise
    // the row follows the unmasked count. The column sets bit 1 when fewer symbols are unmasked
    // than the suffix has beyond this context, bit 2 when the total is under 11 per state, and bit
    // 4 when more are masked than not. Five states with 2 masked give row NS2Indx[2] = 2.
    See* MakeEscFreq(unsigned numMasked, std::uint32_t& escFreq) {
        const unsigned numStats = NumStats(minContext);
        if (numStats == 256) {
            escFreq = 1;
            return &dummySee;
        }
        unsigned nonMasked = numStats - numMasked;
        unsigned row = std::min<unsigned>(kTables.NS2Indx[nonMasked - 1], kSeeRows - 1);
        unsigned column = (nonMasked < NumStats(Suffix(minContext)) - numStats) +
                          2 * (SummFreq(minContext) < 11 * numStats) + 4 * (numMasked > nonMasked);
        See* s = &see[row][column];
        escFreq = s->Mean();
        return s;
    }

    // Picks the adaptive probability of the lone state in minContext. foundState still holds the
    // previous symbol, whose high bits give the flag.
    std::uint16_t& BinSumm() {
        std::uint32_t one = OneState(minContext);
        hiBitsFlag = kTables.HB2Flag[Sym(foundState)];
        unsigned column =
            prevSuccess + kTables.NS2BSIndx[NumStats(Suffix(minContext)) - 1] + hiBitsFlag;
        return binSumm[Freq(one) - 1][column];
    }

    // At maximum order, a successor above the text end is a built context, and coding moves into
    // it with no update; otherwise the model is updated.
    void NextContext() {
        std::uint32_t c = Successor(foundState);
        if (orderFall == 0 && c > text)
            minContext = maxContext = c;
        else
            UpdateModel();
    }

    // Hit on a state past the first. It gains 4 and swaps with its predecessor when it then
    // outranks it; only that case checks for rescaling.
    void Update1() {
        std::uint32_t s = foundState;
        Freq(s) = std::uint8_t(Freq(s) + 4);
        SetSummFreq(minContext, SummFreq(minContext) + 4);
        if (Freq(s) > Freq(s - 6)) {
            SwapStates(s, s - 6);
            foundState = s -= 6;
            if (Freq(s) > kMaxFreq)
                Rescale();
        }
        NextContext();
    }

    // Hit on the first state. prevSuccess is 1 when that state held more than half the total:
    // frequency 12 of total 20 gives 24 > 20.
    void Update1_0() {
        prevSuccess = 2u * Freq(foundState) > SummFreq(minContext);
        runLength += std::int32_t(prevSuccess);
        SetSummFreq(minContext, SummFreq(minContext) + 4);
        Freq(foundState) = std::uint8_t(Freq(foundState) + 4);
        if (Freq(foundState) > kMaxFreq)
            Rescale();
        NextContext();
    }

    // A binary hit keeps the frequency at most 128, so it stays a valid binSumm row.
    void UpdateBin() {
        if (Freq(foundState) < 128)
            ++Freq(foundState);
        prevSuccess = 1;
        ++runLength;
        NextContext();
    }

    // Symbol found after escapes. Counts are bumped and the model is always updated, which adds
    // the symbol to the contexts escaped from.
    void Update2() {
        Freq(foundState) = std::uint8_t(Freq(foundState) + 4);
        SetSummFreq(minContext, SummFreq(minContext) + 4);
        if (Freq(foundState) > kMaxFreq)
            Rescale();
        runLength = initRL;
        UpdateModel();
    }

    // The probability divided by 128, with rounding: 12000 gives (12000 + 32) >> 7 = 94. Hits add
    // 128 minus this and misses subtract it, moving the probability about 1/128 of the way toward
    // 16384 or toward 0.
    static unsigned BinMean(unsigned prob) {
        return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits;
    }

    // --- range coder (carry-less) --------------------------------------------------
    void EncNormalize() {
        // Shifts out the top byte while low and low + range share it. If they differ but range is
        // under kBot, range is cut so that low + range lands on the next multiple of 2^15, which
        // forces a shift without carries. Low 0x12347000 gives range 0x1000 and a top of
        // 0x12348000, which share the top byte.
        for (;;) {
            if ((low ^ (low + range)) >= kTop) {
                if (range >= kBot)
                    break;
                range = (0u - low) & (kBot - 1);
            }
            sink->Put(std::uint8_t(low >> 24));
            low <<= 8;
            range <<= 8;
        }
    }
    // The interval [start, start + size) of total narrows range; the decoder's GetThreshold and
    // then Decode repeat the same divisions in that order.
    void Encode(std::uint32_t start, std::uint32_t size, std::uint32_t total) {
        range /= total;
        low += start * range;
        range *= size;
        EncNormalize();
    }
    void EncodeBin(std::uint32_t start, std::uint32_t size) {
        range >>= kTotBits;
        low += start * range;
        range *= size;
        EncNormalize();
    }
    // Writes all four bytes of low, which the decoder preloads into code.
    void EncFlush() {
        for (int i = 0; i < 4; ++i) {
            sink->Put(std::uint8_t(low >> 24));
            low <<= 8;
        }
    }

    // Mirrors EncNormalize exactly, reading one byte for each byte the encoder wrote.
    void DecNormalize() {
        for (;;) {
            if ((low ^ (low + range)) >= kTop) {
                if (range >= kBot)
                    break;
                range = (0u - low) & (kBot - 1);
            }
            code = (code << 8) | source->Get();
            low <<= 8;
            range <<= 8;
        }
    }
    // Divides range by total just as Encode does and returns the count the code falls on; Decode
    // must follow with the matching interval.
    std::uint32_t GetThreshold(std::uint32_t total) {
        range /= total;
        return (code - low) / range;
    }
    std::uint32_t GetThresholdBin() {
        range >>= kTotBits;
        return (code - low) / range;
    }
    void Decode(std::uint32_t start, std::uint32_t size) {
        low += start * range;
        range *= size;
        DecNormalize();
    }

    // --- symbols ---------------------------------------------------------------------
    // After a miss in a context of several symbols: the symbols seen there, up to
    // `last`, are masked for the contexts below.
    void MaskMissedContext(std::uint8_t (&mask)[256], std::uint32_t last) {
        hiBitsFlag = kTables.HB2Flag[Sym(foundState)];
        // 0xFF means not yet excluded; each state from the first through last is cleared.
        std::memset(mask, 0xFF, sizeof(mask));
        for (std::uint32_t t = Stats(minContext); t <= last; t += 6)
            mask[Sym(t)] = 0;
    }
    // A hit in a binary context raises its probability.
    void BinaryHit(std::uint16_t& prob, std::uint32_t s) {
        // foundState is set before UpdateBin because NextContext reads its successor.
        prob = std::uint16_t(prob + (1u << kIntBits) - BinMean(prob));
        foundState = s;
        UpdateBin();
    }
    // A miss in a binary context lowers its probability and masks its one symbol.
    void BinaryMiss(std::uint8_t (&mask)[256], std::uint16_t& prob, std::uint32_t s) {
        prob = std::uint16_t(prob - BinMean(prob));
        // The lowered probability picks initEsc, which is used when a one-state context later
        // gains a state array.
        initEsc = kExpEscape[prob >> 10];
        std::memset(mask, 0xFF, sizeof(mask));
        mask[Sym(s)] = 0;
        prevSuccess = 0;
    }
    // Escapes to the nearest suffix context that holds symbols not yet masked;
    // false when there is none (the root was left).
    bool EscapeToSuffix(unsigned numMasked) {
        // Each step down counts one more order below the maximum; a suffix with exactly as many
        // states as were masked is passed over.
        do {
            ++orderFall;
            if (!Suffix(minContext))
                return false;
            minContext = Suffix(minContext);
        } while (NumStats(minContext) == numMasked);
        return true;
    }

    // symbol -1 is the end mark: it escapes out of the root context.
    void EncodeSymbol(int symbol) {
        // mask is filled on each miss path before the escape loop reads it.
        std::uint8_t mask[256];
        // With several states, the symbol's cumulative-frequency interval is coded, or the escape
        // interval above all states.
        if (NumStats(minContext) != 1) {
            std::uint32_t s = Stats(minContext);
            const unsigned total = SummFreq(minContext);
            if (Sym(s) == symbol) {
                Encode(0, Freq(s), total);
                foundState = s;
                Update1_0();
                return;
            }
            prevSuccess = 0;
            unsigned sum = Freq(s);
            unsigned i = NumStats(minContext) - 1;
            do {
                s += 6;
                if (Sym(s) == symbol) {
                    Encode(sum, Freq(s), total);
                    foundState = s;
                    Update1();
                    return;
                }
                sum += Freq(s);
            } while (--i);
            MaskMissedContext(mask, s);
            // The escape takes the part of the total above all states.
            Encode(sum, total - sum, total);
        } else {
            // A one-state context codes a hit or a miss with its adaptive probability out of
            // 16384.
            std::uint16_t& prob = BinSumm();
            std::uint32_t s = OneState(minContext);
            if (Sym(s) == symbol) {
                EncodeBin(0, prob);
                BinaryHit(prob, s);
                return;
            }
            EncodeBin(prob, kBinScale - prob);
            BinaryMiss(mask, prob, s);
        }
        // Each pass codes in the next suffix with the symbols already seen masked out, taking the
        // escape weight from the See cell. The end mark never matches a byte, so it escapes until
        // EscapeToSuffix leaves the root and the call returns.
        for (;;) {
            const unsigned numMasked = NumStats(minContext);
            if (!EscapeToSuffix(numMasked))
                return;
            std::uint32_t escFreq;
            See* see = MakeEscFreq(numMasked, escFreq);
            std::uint32_t s = Stats(minContext);
            std::uint32_t sum = 0, start = 0, found = 0;
            for (unsigned i = NumStats(minContext); i > 0; --i, s += 6) {
                if (!mask[Sym(s)])
                    continue;
                if (Sym(s) == symbol) {
                    found = s;
                    start = sum;
                }
                sum += Freq(s);
                mask[Sym(s)] = 0;
            }
            if (found) {
                Encode(start, Freq(found), sum + escFreq);
                see->Update();
                foundState = found;
                Update2();
                return;
            }
            Encode(sum, escFreq, sum + escFreq);
            // A miss folds the coded total into the See average, and the symbols just seen stay
            // masked for lower orders.
            see->Summ = std::uint16_t(see->Summ + sum + escFreq);
        }
    }

    // Returns the symbol, -1 for the end mark, -2 for damaged data.
    int DecodeSymbol() {
        // Reverses EncodeSymbol step by step: each interval is located from the threshold and then
        // decoded with the same bounds the encoder used.
        std::uint8_t mask[256];
        if (NumStats(minContext) != 1) {
            std::uint32_t s = Stats(minContext);
            const unsigned total = SummFreq(minContext);
            std::uint32_t count = GetThreshold(total);
            std::uint32_t hiCnt = Freq(s);
            if (count < hiCnt) {
                Decode(0, Freq(s));
                foundState = s;
                int symbol = Sym(s);
                Update1_0();
                return symbol;
            }
            prevSuccess = 0;
            unsigned i = NumStats(minContext) - 1;
            do {
                s += 6;
                hiCnt += Freq(s);
                if (hiCnt > count) {
                    Decode(hiCnt - Freq(s), Freq(s));
                    foundState = s;
                    int symbol = Sym(s);
                    Update1();
                    return symbol;
                }
            } while (--i);
            // A threshold at or beyond the total matches no interval, which the encoder never
            // produces.
            if (count >= total)
                return -2;
            MaskMissedContext(mask, s);
            Decode(hiCnt, total - hiCnt);
        } else {
            std::uint16_t& prob = BinSumm();
            std::uint32_t s = OneState(minContext);
            if (GetThresholdBin() < prob) {
                Decode(0, prob);
                const int symbol = Sym(s);
                BinaryHit(prob, s);
                return symbol;
            }
            Decode(prob, kBinScale - prob);
            BinaryMiss(mask, prob, s);
        }
        for (;;) {
            const unsigned numMasked = NumStats(minContext);
            if (!EscapeToSuffix(numMasked))
                return -1;
            // Unmasked states are gathered first because, unlike the encoder, the decoder needs
            // the total before it can read the threshold.
            std::uint32_t candidates[256];
            unsigned n = 0;
            std::uint32_t hiCnt = 0;
            std::uint32_t s = Stats(minContext);
            for (unsigned i = NumStats(minContext); i > 0; --i, s += 6) {
                if (!mask[Sym(s)])
                    continue;
                hiCnt += Freq(s);
                candidates[n++] = s;
            }
            std::uint32_t escFreq;
            See* see = MakeEscFreq(numMasked, escFreq);
            const std::uint32_t freqSum = hiCnt + escFreq;
            std::uint32_t count = GetThreshold(freqSum);
            if (count < hiCnt) {
                std::uint32_t cum = 0;
                unsigned k = 0;
                for (;; ++k) {
                    cum += Freq(candidates[k]);
                    if (cum > count)
                        break;
                }
                s = candidates[k];
                Decode(cum - Freq(s), Freq(s));
                see->Update();
                foundState = s;
                int symbol = Sym(s);
                Update2();
                return symbol;
            }
            // The same check as above, for the escape level.
            if (count >= freqSum)
                return -2;
            Decode(hiCnt, freqSum - hiCnt);
            // On an escape, the total is folded into the See cell and the candidates are masked,
            // as the encoder does.
            see->Summ = std::uint16_t(see->Summ + freqSum);
            for (unsigned k = 0; k < n; ++k)
                mask[Sym(candidates[k])] = 0;
        }
    }
};

TPPMCoder::TPPMCoder() : model_(std::make_unique<TModel>()) {}
TPPMCoder::~TPPMCoder() = default;

// Returns the compressed size including the 4-byte header, or 0 for bad parameters, a failed
// mapping or too small an output.
std::size_t TPPMCoder::Encode(const std::uint8_t* input, std::size_t inputSize,
                              std::uint8_t* output, std::size_t outputCapacity, int memoryMB,
                              int maxOrder) {
    if (memoryMB < 1 || memoryMB > 256 || maxOrder < 2 || maxOrder > 16 || outputCapacity < 4)
        return 0;
    // Little-endian header: 0x6000 plus memoryMB - 1 in bits 4-11 and maxOrder - 1 in bits 0-3, so
    // 16 MB at order 8 gives 0x60F7.
    std::uint32_t header =
        0x6000u + (std::uint32_t(memoryMB - 1) << 4) + std::uint32_t(maxOrder - 1);
    for (int i = 0; i < 4; ++i)
        output[i] = std::uint8_t(header >> (8 * i));
    TModel& m = *model_;
    if (!m.Start(memoryMB, maxOrder))
        return 0;
    ByteSink sink{output + 4, outputCapacity - 4};
    m.sink = &sink;
    // Input stops once the sink has overflowed; the end mark and flush are still coded, but the
    // result is then 0.
    for (std::size_t i = 0; i < inputSize && !sink.overflow; ++i)
        m.EncodeSymbol(input[i]);
    m.EncodeSymbol(-1);
    m.EncFlush();
    m.sink = nullptr;
    // The mapping is released after each call, and the next call rebuilds the model from nothing.
    m.Free();
    return sink.overflow ? 0 : sink.pos + 4;
}

// Runs the decoder, handing each byte to put (which refuses bytes past its limit).
template <typename Put>
static std::size_t DecodeWith(TPPMCoder::TModel& m, const std::uint8_t* input,
                              std::size_t inputSize, Put put) {
    // Decoding needs the header's memory size and order to rebuild the encoder's model exactly.
    if (inputSize < 4)
        return 0;
    std::uint32_t header = std::uint32_t(input[0]) | std::uint32_t(input[1]) << 8 |
                           std::uint32_t(input[2]) << 16 | std::uint32_t(input[3]) << 24;
    // The top bits must be 6, as Encode's 0x6000 base sets.
    if ((header >> 12) != 'G' - 'A')
        return 0;
    int memoryMB = int((header >> 4) & 0xFF) + 1;
    int maxOrder = int(header & 0xF) + 1;
    // Encode never writes order 1, and it is rejected here.
    if (maxOrder < 2)
        return 0;
    if (!m.Start(memoryMB, maxOrder))
        return 0;
    ByteSource source{input + 4, inputSize - 4};
    m.source = &source;
    // code takes the first four bytes after the header, matching the full range the encoder began
    // with.
    m.code = 0;
    for (int i = 0; i < 4; ++i)
        m.code = (m.code << 8) | source.Get();
    std::size_t n = 0;
    bool ok = true;
    for (;;) {
        int symbol = m.DecodeSymbol();
        if (symbol == -1)
            break;
        // Damaged data (-2) or a refused byte turns the whole result into 0, and an empty stream
        // also returns 0.
        if (symbol < 0 || !put(n, std::uint8_t(symbol))) {
            ok = false;
            break;
        }
        ++n;
    }
    m.source = nullptr;
    m.Free();
    return ok ? n : 0;
}

std::size_t TPPMCoder::Decode(const std::uint8_t* input, std::size_t inputSize,
                              std::uint8_t* output, std::size_t outputCapacity) {
    // Refuses any byte past outputCapacity, which makes the whole decode return 0.
    return DecodeWith(*model_, input, inputSize, [&](std::size_t at, std::uint8_t b) {
        if (at >= outputCapacity)
            return false;
        output[at] = b;
        return true;
    });
}

std::size_t TPPMCoder::Decode(const std::uint8_t* input, std::size_t inputSize,
                              std::vector<std::uint8_t>& output, std::size_t maxSize) {
    // Bytes are appended up to maxSize, and on any failure the vector is left empty.
    output.clear();
    std::size_t n = DecodeWith(*model_, input, inputSize, [&](std::size_t at, std::uint8_t b) {
        if (at >= maxSize)
            return false;
        output.push_back(b);
        return true;
    });
    if (n == 0)
        output.clear();
    return n;
}

// Modes 1 to 9 pick an order and a memory size, mode 5 giving order 7 and 30 MB. Other modes leave
// both outputs untouched and return false.
bool PPMModeParameters(int mode, int& maxOrder, int& memoryMB) {
    static constexpr int kOrder[10] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
    static constexpr int kMemory[10] = {0, 2, 3, 7, 16, 30, 30, 45, 100, 100};
    if (mode < 1 || mode > 9)
        return false;
    maxOrder = kOrder[mode];
    memoryMB = kMemory[mode];
    return true;
}

// One-shot helpers that build a coder for a single call.
std::size_t PPMEncode(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                      std::size_t outputCapacity, int memoryMB, int maxOrder) {
    TPPMCoder coder;
    return coder.Encode(input, inputSize, output, outputCapacity, memoryMB, maxOrder);
}

std::size_t PPMDecode(const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                      std::size_t outputCapacity) {
    TPPMCoder coder;
    return coder.Decode(input, inputSize, output, outputCapacity);
}
