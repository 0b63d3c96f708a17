/*
 * Streams bytes from input to output through fixed 8192-byte buffers, run-length encoding or
 * decoding them, and sums the uncompressed bytes as it goes. TRleInput stops at the byte limit or
 * at the end of the stream. TRleOutput counts every byte and throws ERleCodeError on a failed
 * write or when the count reaches the 32-bit limit. Encode and Decode are single passes over the
 * input. RleCode must flush the output after either of them so that the last partial buffer
 * reaches the stream.
 */
#include "display/RleCode.h"

#include <algorithm>
#include <array>
#include <istream>
#include <limits>
#include <ostream>

namespace {

constexpr int32_t BufferSize = 8192;
constexpr int32_t CheckSumModulus = 2000000000;
constexpr int MaxRun = 255;

// Reads the input through a fixed buffer, never more than `count` bytes in all.
class TRleInput {
public:
    // A negative count reads nothing.
    TRleInput(std::istream& in, int32_t count) : In(in), Left(std::max(count, 0)) {}

    // False at the end of the input.
    bool Next(uint8_t& byte) {
        if (Pos == Filled && !Refill())
            return false;
        byte = Buffer[Pos++];
        return true;
    }

private:
    bool Refill() {
        const int32_t want = std::min(BufferSize, Left);
        if (want <= 0)
            return false;
        In.read(reinterpret_cast<char*>(Buffer.data()), want);
        Filled = static_cast<int32_t>(In.gcount());
        Pos = 0;
        // A read that returns nothing ends the input for good, even when the limit has not been
        // reached.
        if (Filled <= 0) {
            Left = 0;
            return false;
        }
        Left -= Filled;
        return true;
    }

    std::istream& In;
    int32_t Left;
    std::array<uint8_t, BufferSize> Buffer{};
    int32_t Filled = 0;
    int32_t Pos = 0;
};

// Writes through a fixed buffer and counts the bytes written.
class TRleOutput {
public:
    explicit TRleOutput(std::ostream& out) : Out(out) {}

    void Put(uint8_t byte) {
        if (Written == std::numeric_limits<int32_t>::max())
            throw ERleCodeError("Integer overflow");
        Buffer[Filled++] = byte;
        ++Written;
        if (Filled == BufferSize)
            Flush();
    }
    void Flush() {
        if (Filled == 0)
            return;
        Out.write(reinterpret_cast<const char*>(Buffer.data()), Filled);
        Filled = 0;
        if (!Out)
            throw ERleCodeError("Stream write error");
    }
    int32_t Count() const { return Written; }

private:
    std::ostream& Out;
    std::array<uint8_t, BufferSize> Buffer{};
    int32_t Filled = 0;
    int32_t Written = 0;
};

void AddToSum(int32_t& sum, uint8_t byte) {
    // The sum stays below 2,000,000,000, so adding one byte cannot leave the int32 range:
    // 1,999,999,999 + 255 = 2,000,000,254.
    sum = (sum + byte) % CheckSumModulus;
}

// A marker byte is always escaped; anything else is a literal.
void PutLiteral(TRleOutput& out, uint8_t byte) {
    out.Put(byte);
    if (byte == RleMarker)
        out.Put(0);
}

void PutRun(TRleOutput& out, uint8_t byte, int run) {
    if (run <= 2) {
        // A run of 2 needs only one more copy, because its first byte went out as a literal when
        // the run began.
        for (int i = 1; i < run; ++i)
            out.Put(byte);
        return;
    }
    out.Put(RleMarker);
    out.Put(static_cast<uint8_t>(run));
}

void Encode(TRleInput& in, TRleOutput& out, int32_t& sum) {
    uint8_t previous = 0;
    int run = 0;
    bool inRun = false;
    // first keeps a leading 0 from matching the initial previous of 0 and so starting a run.
    bool first = true;
    uint8_t a;
    while (in.Next(a)) {
        AddToSum(sum, a);
        if (inRun) {
            // Trace AAAAB: A is written, the second A opens a run of 2, two more A's make 4, and B
            // closes the run, giving A 0x94 0x04 B. At 255 the next equal byte goes out as a fresh
            // literal instead.
            if (a == previous && run < MaxRun) {
                ++run;
            } else {
                PutRun(out, previous, run);
                previous = a;
                PutLiteral(out, a);
                inRun = false;
            }
        } else {
            if (a == RleMarker)
                PutLiteral(out, a);
            else if (a == previous && !first) {
                run = 2;
                inRun = true;
            } else
                out.Put(a);
            previous = a;
        }
        first = false;
    }
    if (inRun)
        PutRun(out, previous, run);
}

void Decode(TRleInput& in, TRleOutput& out, int32_t& sum) {
    auto put = [&](uint8_t byte) {
        out.Put(byte);
        AddToSum(sum, byte);
    };
    uint8_t previous = 0;
    uint8_t a;
    while (in.Next(a)) {
        if (a != RleMarker) {
            put(a);
        } else {
            uint8_t n = 0;
            in.Next(n); // a marker at the very end stands for itself
            if (n == 0)
                put(RleMarker);
            else
                for (int i = 1; i < n; ++i)
                    put(previous);
        }
        previous = a;
    }
}

} // namespace

int32_t RleCode(std::ostream& output, std::istream& input, int32_t count, bool decode,
                int32_t& checkSum) {
    TRleInput in(input, count);
    TRleOutput out(output);
    checkSum = 0;
    if (decode)
        Decode(in, out, checkSum);
    else
        Encode(in, out, checkSum);
    out.Flush();
    if (!decode)
        return out.Count();
    // This check keeps the added one from overflowing.
    if (out.Count() == std::numeric_limits<int32_t>::max())
        throw ERleCodeError("Integer overflow");
    return out.Count() + 1;
}
