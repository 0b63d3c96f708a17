/*
 * Compresses and restores byte streams with LZSS and an adaptive Huffman code. Encode slides a
 * ring buffer over the input and keeps one binary search tree per first byte to find the longest
 * earlier match at each position. It sends a literal or a match length through the Huffman tree,
 * and for a match the position through the fixed position code. Decode repeats the same Huffman
 * updates and ring writes without the search trees. Each call allocates fresh tables, so calls
 * share no state.
 */
#include "core/TLZH.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int N = 4096;                      // ring buffer size
constexpr int F = 60;                        // look-ahead size, longest match
constexpr int kThreshold = 2;                // longer matches are coded as matches
// kNil equals N, so arrays sized N + 1 take the tree splices' writes at index kNil without a
// special case.
constexpr int kNil = N;                      // no node of the search trees
// Symbols 0 to 255 are literal bytes; 256 to 313 are match lengths 3 to 60.
constexpr int kChars = 256 - kThreshold + F; // 314 symbols
constexpr int kNodes = kChars * 2 - 1;       // nodes of the Huffman tree
constexpr int R = kNodes - 1;                // its root
// Update rebuilds the tree with halved counts once the root's count reaches this.
constexpr unsigned kMaxFreq = 0x8000;
constexpr int kIoSize = 32768;
// Input bytes a damaged stream may need past its end before it is refused:
// a sound stream ends within its padded last byte.
constexpr int kSlackBytes = 8;

// Lengths of the fixed prefix code for the upper 6 bits of a match position;
// the codes themselves are the canonical ones for these lengths.
constexpr uint8_t kPositionLengths[64] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

struct TPositionCode {
    uint8_t Code[64];      // left-aligned in a byte
    // Every byte whose leading bits equal a code maps to that code, so one 8-bit read identifies
    // the upper bits and how many of the 8 bits the code used.
    uint8_t UpperOf[256];  // decoding: byte read -> upper 6 bits
    uint8_t LengthOf[256]; // decoding: byte read -> code length
};

const TPositionCode& PositionCode() {
    // Codes count up and shift left when the length grows. Example: entry 0 (length 3) is 000,
    // giving Code 0x00 and bytes 0x00 to 0x1F; entry 1 (length 4) is 0010, giving Code 0x20 and
    // bytes 0x20 to 0x2F.
    static const TPositionCode table = [] {
        TPositionCode t{};
        unsigned code = 0;
        for (int i = 0; i < 64; ++i) {
            const int length = kPositionLengths[i];
            t.Code[i] = static_cast<uint8_t>(code << (8 - length));
            for (int v = 0; v < (1 << (8 - length)); ++v) {
                t.UpperOf[t.Code[i] + v] = static_cast<uint8_t>(i);
                t.LengthOf[t.Code[i] + v] = static_cast<uint8_t>(length);
            }
            ++code;
            if (i + 1 < 64) {
                code <<= kPositionLengths[i + 1] - length;
            }
        }
        return t;
    }();
    return table;
}

} // namespace

struct TLZH::TTables {
    // Ring buffer with the first F-1 bytes mirrored past its end.
    std::array<uint8_t, N + F - 1> Text{};
    // Binary search trees over the ring's positions.
    std::array<int, N + 1> Left{};
    // Entries N + 1 to N + 256 are the roots, one per first byte; InsertNode always steps right
    // from a root, so only Right needs those slots.
    std::array<int, N + 257> Right{};
    std::array<int, N + 1> Parent{};
    // Set by InsertNode: the match's distance back minus one, and its length (0 when no match of 3
    // or more was found).
    int MatchPosition = 0;
    int MatchLength = 0;
    // Adaptive Huffman tree.
    std::array<unsigned, kNodes + 1> Freq{};
    // Up gives each node's parent, and Up[s + kNodes] the node holding symbol s. Freq stays
    // non-decreasing by node index; its extra last entry is a sentinel above any count that stops
    // Update's search.
    std::array<int, kNodes + kChars> Up{};
    // Son is a node's left child, its right child being Son + 1; a value of kNodes or more marks a
    // leaf holding symbol Son - kNodes.
    std::array<int, kNodes> Son{};

    void StartHuff();
    void Reconstruct();
    void Update(int symbol);
    void InitTree();
    void InsertNode(int r);
    void DeleteNode(int p);
};

void TLZH::TTables::StartHuff() {
    // Each symbol starts with count 1; internal nodes kChars to R pair nodes 0 and 1, 2 and 3, and
    // so on.
    for (int i = 0; i < kChars; ++i) {
        Freq[i] = 1;
        Son[i] = i + kNodes;
        Up[i + kNodes] = i;
    }
    for (int i = 0, j = kChars; j <= R; i += 2, ++j) {
        Freq[j] = Freq[i] + Freq[i + 1];
        Son[j] = i;
        Up[i] = Up[i + 1] = j;
    }
    Freq[kNodes] = 0xFFFF;
    // Update's climb stops on parent 0, so this ends it after the root.
    Up[R] = 0;
}

// Halves the frequencies and rebuilds the tree when the root's count is full.
void TLZH::TTables::Reconstruct() {
    // Leaves are packed to the front in order, counts halved rounding up so none becomes 0 (3
    // becomes 2, 1 stays 1).
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
        if (Son[i] >= kNodes) {
            Freq[j] = (Freq[i] + 1) / 2;
            Son[j] = Son[i];
            ++j;
        }
    }
    // Entries i and i + 1 are paired into node k, whose count is insertion-sorted into place by
    // shifting higher entries and their Son links up one.
    for (int i = 0, k = kChars; k < kNodes; i += 2, ++k) {
        const unsigned f = Freq[i] + Freq[i + 1];
        Freq[k] = f;
        int at = k - 1;
        while (f < Freq[at]) {
            --at;
        }
        ++at;
        std::memmove(&Freq[at + 1], &Freq[at], sizeof(unsigned) * static_cast<size_t>(k - at));
        Freq[at] = f;
        std::memmove(&Son[at + 1], &Son[at], sizeof(int) * static_cast<size_t>(k - at));
        Son[at] = i;
    }
    // Up links are rebuilt last because the shifts moved nodes.
    for (int i = 0; i < kNodes; ++i) {
        const int k = Son[i];
        if (k >= kNodes) {
            Up[k] = i;
        } else {
            Up[k] = Up[k + 1] = i;
        }
    }
}

void TLZH::TTables::Update(int symbol) {
    if (Freq[R] == kMaxFreq) {
        Reconstruct();
    }
    int c = Up[symbol + kNodes];
    // Increments each count on the path to the root. When a count exceeds the next node's, node c
    // swaps places with l, the last node whose count is still below it, carrying its subtree, and
    // the climb continues from l.
    do {
        const unsigned k = ++Freq[c];
        int l = c + 1;
        if (k > Freq[l]) {
            while (k > Freq[++l]) {
            }
            --l;
            Freq[c] = Freq[l];
            Freq[l] = k;
            // For an internal node both children i and i + 1 get the new parent; for a leaf only
            // its symbol entry does.
            const int i = Son[c];
            Up[i] = l;
            if (i < kNodes) {
                Up[i + 1] = l;
            }
            const int j = Son[l];
            Son[l] = i;
            Up[j] = c;
            if (j < kNodes) {
                Up[j + 1] = c;
            }
            Son[c] = j;
            c = l;
        }
    } while ((c = Up[c]) != 0);
}

void TLZH::TTables::InitTree() {
    // Empties the 256 roots and marks every ring position as outside the trees, so DeleteNode
    // skips positions never inserted.
    for (int i = N + 1; i <= N + 256; ++i) {
        Right[i] = kNil;
    }
    for (int i = 0; i < N; ++i) {
        Parent[i] = kNil;
    }
}

// Inserts the string at r into the trees and finds the longest earlier match.
void TLZH::TTables::InsertNode(int r) {
    // cmp starts positive so the first step goes to the root's right link.
    int cmp = 1;
    const uint8_t* key = &Text[r];
    int p = N + 1 + key[0];
    Right[r] = Left[r] = kNil;
    MatchLength = 0;
    for (;;) {
        if (cmp >= 0) {
            if (Right[p] == kNil) {
                Right[p] = r;
                Parent[r] = p;
                return;
            }
            p = Right[p];
        } else {
            if (Left[p] == kNil) {
                Left[p] = r;
                Parent[r] = p;
                return;
            }
            p = Left[p];
        }
        // Byte 0 matches for every node under this root, so comparison starts at byte 1; i ends as
        // the match length, F when all bytes agree.
        int i = 1;
        for (; i < F; ++i) {
            // Near the ring's end these indices run past N into the mirrored bytes.
            cmp = key[i] - Text[p + i];
            if (cmp != 0) {
                break;
            }
        }
        if (i > kThreshold) {
            // Example: r = 100 and p = 90 store 9. Ties keep the nearer match.
            const int distance = ((r - p) & (N - 1)) - 1;
            if (i > MatchLength) {
                MatchPosition = distance;
                MatchLength = i;
                if (MatchLength >= F) {
                    break;
                }
            } else if (i == MatchLength && distance < MatchPosition) {
                MatchPosition = distance;
            }
        }
    }
    // A full-length match: r takes p's place in the tree.
    Parent[r] = Parent[p];
    Left[r] = Left[p];
    Right[r] = Right[p];
    Parent[Left[p]] = r;
    Parent[Right[p]] = r;
    if (Right[Parent[p]] == p) {
        Right[Parent[p]] = r;
    } else {
        Left[Parent[p]] = r;
    }
    // r holds the same F bytes as p and is newer, so p leaves the tree.
    Parent[p] = kNil;
}

void TLZH::TTables::DeleteNode(int p) {
    // Positions never inserted, or replaced by InsertNode, have no parent and are skipped.
    if (Parent[p] == kNil) {
        return;
    }
    int q;
    if (Right[p] == kNil) {
        q = Left[p];
    } else if (Left[p] == kNil) {
        q = Right[p];
    } else {
        // With two children, q becomes the largest node of the left subtree; unless it is p's left
        // child it is unhooked first and takes over p's left subtree.
        q = Left[p];
        if (Right[q] != kNil) {
            do {
                q = Right[q];
            } while (Right[q] != kNil);
            Right[Parent[q]] = Left[q];
            Parent[Left[q]] = Parent[q];
            Left[q] = Left[p];
            Parent[Left[p]] = q;
        }
        Right[q] = Right[p];
        Parent[Right[p]] = q;
    }
    Parent[q] = Parent[p];
    if (Right[Parent[p]] == p) {
        Right[Parent[p]] = q;
    } else {
        Left[Parent[p]] = q;
    }
    Parent[p] = kNil;
}

// An allocation failure surfaces as ElzhException rather than std::bad_alloc.
std::unique_ptr<TLZH::TTables> TLZH::Allocate() {
    try {
        return std::make_unique<TTables>();
    } catch (const std::bad_alloc&) {
        throw ElzhException("LZH : Cannot get memory for dictionary tables");
    }
}

namespace {

// Bits out, most significant first, through a buffer of kIoSize bytes.
class TBitWriter {
public:
    explicit TBitWriter(const TLZH::TWriter& write) : write_(write), buffer_(kIoSize) {}

    // The top `count` bits of the 16-bit `code`.
    void Put(int count, unsigned code) {
        // Bits are taken from bit 15 down, so count is at most 16 and codes are left-aligned.
        for (int i = 0; i < count; ++i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((code >> (15 - i)) & 1));
            if (++bits_ == 8) {
                Byte(acc_);
                acc_ = 0;
                bits_ = 0;
            }
        }
    }
    // The returned total counts every byte handed to the writer across all flushes.
    int64_t Finish() {
        if (bits_ > 0) {
            Byte(static_cast<uint8_t>(acc_ << (8 - bits_)));
            acc_ = 0;
            bits_ = 0;
        }
        Flush();
        return written_;
    }

private:
    void Byte(uint8_t b) {
        buffer_[used_++] = b;
        if (used_ == kIoSize) {
            Flush();
        }
    }
    void Flush() {
        if (used_ > 0) {
            write_(buffer_.data(), used_);
            written_ += used_;
            used_ = 0;
        }
    }

    const TLZH::TWriter& write_;
    std::vector<uint8_t> buffer_;
    int used_ = 0;
    uint8_t acc_ = 0;
    int bits_ = 0;
    int64_t written_ = 0;
};

// Bits in, most significant first; past the end of the input they read as 0.
class TBitReader {
public:
    explicit TBitReader(const TLZH::TReader& read) : read_(read), buffer_(kIoSize) {}

    int Bit() {
        if (bits_ == 0) {
            acc_ = NextByte();
            bits_ = 8;
        }
        --bits_;
        return (acc_ >> bits_) & 1;
    }
    int Bits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 1) | Bit();
        }
        return value;
    }

private:
    uint8_t NextByte() {
        // A read returning 0 or less ends the input for good.
        if (next_ == have_ && !ended_) {
            have_ = read_(buffer_.data(), kIoSize);
            next_ = 0;
            ended_ = have_ <= 0;
        }
        if (ended_) {
            // Each zero byte past the end counts toward kSlackBytes; the ninth raises the error.
            if (++pastEnd_ > kSlackBytes) {
                throw ElzhException("LZH : the compressed data ends too early");
            }
            return 0;
        }
        return buffer_[next_++];
    }

    const TLZH::TReader& read_;
    std::vector<uint8_t> buffer_;
    int have_ = 0;
    int next_ = 0;
    bool ended_ = false;
    int pastEnd_ = 0;
    uint8_t acc_ = 0;
    int bits_ = 0;
};

// Input bytes one at a time through a buffer of kIoSize bytes.
class TByteReader {
public:
    explicit TByteReader(const TLZH::TReader& read) : read_(read), buffer_(kIoSize) {}
    bool Next(uint8_t& byte) {
        // Once the end is reported, the reader is not called again.
        if (next_ == have_) {
            if (ended_) {
                return false;
            }
            have_ = read_(buffer_.data(), kIoSize);
            next_ = 0;
            if (have_ <= 0) {
                ended_ = true;
                have_ = 0;
                return false;
            }
        }
        byte = buffer_[next_++];
        return true;
    }

private:
    const TLZH::TReader& read_;
    std::vector<uint8_t> buffer_;
    int have_ = 0;
    int next_ = 0;
    bool ended_ = false;
};

void EncodeSymbol(TLZH::TTables& t, TBitWriter& out, int symbol) {
    unsigned code = 0;
    int length = 0;
    int k = t.Up[symbol + kNodes];
    // Walk up to the root; a right child (odd node) is a 1 bit.
    do {
        code >>= 1;
        if (k & 1) {
            code += 0x8000;
        }
        ++length;
    } while ((k = t.Up[k]) != R);
    out.Put(length, code);
    // Counting after sending matches DecodeSymbol, which counts after reading, so both trees stay
    // identical.
    t.Update(symbol);
}

void EncodePosition(TBitWriter& out, int position) {
    const TPositionCode& pc = PositionCode();
    // Positions stay below 4,096, so upper is at most 63.
    const int upper = position >> 6;
    out.Put(kPositionLengths[upper], unsigned{pc.Code[upper]} << 8);
    out.Put(6, static_cast<unsigned>(position & 0x3F) << 10);
}

int DecodeSymbol(TLZH::TTables& t, TBitReader& in) {
    // Each bit read picks the left child or its right sibling until a leaf entry is reached.
    int c = t.Son[R];
    while (c < kNodes) {
        c += in.Bit();
        c = t.Son[c];
    }
    c -= kNodes;
    t.Update(c);
    return c;
}

int DecodePosition(TBitReader& in) {
    const TPositionCode& pc = PositionCode();
    int byte = in.Bits(8);
    const int upper = pc.UpperOf[byte];
    // The byte read holds the upper code and the first bits of the lower 6.
    for (int extra = pc.LengthOf[byte] - 2; extra > 0; --extra) {
        byte = (byte << 1) | in.Bit();
    }
    return (upper << 6) | (byte & 0x3F);
}

} // namespace

int64_t TLZH::Encode(const TReader& read, const TWriter& write) {
    std::unique_ptr<TTables> tables = Allocate();
    TTables& t = *tables;
    TByteReader in(read);
    TBitWriter out(write);
    t.StartHuff();
    t.InitTree();
    // s is the oldest position, overwritten next; r starts the look-ahead, F bytes before the
    // ring's end.
    int s = 0;
    int r = N - F;
    std::fill(t.Text.begin(), t.Text.begin() + r, ' ');
    int length = 0;
    uint8_t c = 0;
    while (length < F && in.Next(c)) {
        t.Text[r + length++] = c;
    }
    // Empty input produces no output bytes.
    if (length == 0) {
        return out.Finish();
    }
    // The F strings before r are all spaces, so early input can match them; inserting r last sets
    // the first match.
    for (int i = 1; i <= F; ++i) {
        t.InsertNode(r - i);
    }
    t.InsertNode(r);
    do {
        // Near the end the look-ahead is shorter than F and the bytes past it are stale, so the
        // match is cut to what remains.
        if (t.MatchLength > length) {
            t.MatchLength = length;
        }
        // A match of 2 or fewer goes out as one literal; a length L goes out as symbol 253 + L (3
        // gives 256, 60 gives 313).
        if (t.MatchLength <= kThreshold) {
            t.MatchLength = 1;
            EncodeSymbol(t, out, t.Text[r]);
        } else {
            EncodeSymbol(t, out, 255 - kThreshold + t.MatchLength);
            EncodePosition(out, t.MatchPosition);
        }
        const int last = t.MatchLength;
        int i = 0;
        // The oldest string leaves the trees, the new byte fills its slot, and inserting the new r
        // also finds the next match.
        for (; i < last && in.Next(c); ++i) {
            t.DeleteNode(s);
            t.Text[s] = c;
            // Mirroring the first F - 1 slots lets InsertNode compare across the wrap.
            if (s < F - 1) {
                t.Text[s + N] = c;
            }
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            t.InsertNode(r);
        }
        // After the input ends the window still slides but the look-ahead shrinks; nothing is
        // inserted once it is empty.
        for (; i < last; ++i) {
            t.DeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--length > 0) {
                t.InsertNode(r);
            }
        }
    } while (length > 0);
    return out.Finish();
}

void TLZH::Decode(int64_t length, const TReader& read, const TWriter& write) {
    std::unique_ptr<TTables> tables = Allocate();
    TTables& t = *tables;
    TBitReader in(read);
    std::vector<uint8_t> out(kIoSize);
    int used = 0;
    auto put = [&](uint8_t byte) {
        out[used++] = byte;
        if (used == kIoSize) {
            write(out.data(), used);
            used = 0;
        }
    };
    t.StartHuff();
    // Same preset and start as Encode, so positions refer to the same bytes.
    std::fill(t.Text.begin(), t.Text.begin() + (N - F), ' ');
    int r = N - F;
    for (int64_t count = 0; count < length;) {
        const int c = DecodeSymbol(t, in);
        if (c < 256) {
            put(static_cast<uint8_t>(c));
            t.Text[r++] = static_cast<uint8_t>(c);
            r &= N - 1;
            ++count;
            continue;
        }
        // Undoes the stored distance minus one: r = 100 and a stored 9 start the copy at 90.
        const int from = (r - DecodePosition(in) - 1) & (N - 1);
        const int copy = c - 255 + kThreshold;
        // Copying byte by byte through the ring repeats a source that overlaps the bytes being
        // written; the copy stops at length even mid-match.
        for (int k = 0; k < copy && count < length; ++k, ++count) {
            const uint8_t byte = t.Text[(from + k) & (N - 1)];
            put(byte);
            t.Text[r++] = byte;
            r &= N - 1;
        }
    }
    if (used > 0) {
        write(out.data(), used);
    }
}
