/*
 * Compresses and decompresses buffers with zlib, bzip2 or the engine's PPM coder, behind two entry
 * points that choose the codec by algorithm number. The mode is zlib's level, bzip2's block size
 * in 100 KB units, or a PPM mode. Decompression grows the output step by step up to a limit (the
 * expected size or a fixed maximum), and it fails if the data needs more room or ends early.
 * RunCodec turns any failure, exception or empty result into false with an empty output. zlib
 * streams are kept per thread between calls.
 */
#include "dbengine/base/QLMCompression.h"

#include "dbengine/base/TPPMCoder.h"

#include <algorithm>
#include <array>
#include <bzlib.h>
#include <cctype>
#include <memory>
#include <zlib.h>

namespace {

constexpr std::size_t kFirstChunk = 64 * 1024;

// Grows the output buffer by doubling from 64 KB, never past the limit. Example with a 100 KB
// limit: 64 KB first, then 100 KB rather than 128 KB.
std::size_t NextCapacity(std::size_t current, std::size_t limit) {
    return std::min(limit, std::max(kFirstChunk, current * 2));
}

// zlib's state is about 270 KB for a compression and 40 KB for an
// inflation. Made and freed for every value, it made the heap grow and give
// the memory back each time, and the system hand it out again as fresh
// zeroed pages: about a millisecond for a value of a hundred bytes, two
// hundred times the compression's own work. Each thread keeps one stream of
// each kind (one per level for compression) and resets it between values;
// a reset stream gives the bytes a new one gives.
class TZlibStreams {
public:
    TZlibStreams() = default;
    TZlibStreams(const TZlibStreams&) = delete;
    TZlibStreams& operator=(const TZlibStreams&) = delete;
    ~TZlibStreams() {
        for (auto& deflater : deflaters_)
            if (deflater)
                deflateEnd(deflater.get());
        if (inflater_)
            inflateEnd(inflater_.get());
    }

    // A stream ready to compress at the level; null when zlib has none.
    z_stream* Deflater(int level) {
        // The level indexes the array, so it must be 0 to 9; ZlibCompress checks this before
        // calling.
        std::unique_ptr<z_stream>& deflater = deflaters_[static_cast<std::size_t>(level)];
        if (deflater)
            return deflateReset(deflater.get()) == Z_OK ? deflater.get() : nullptr;
        auto made = std::make_unique<z_stream>();
        if (deflateInit(made.get(), level) != Z_OK)
            return nullptr;
        deflater = std::move(made);
        return deflater.get();
    }

    // A stream ready to inflate; null when zlib has none.
    z_stream* Inflater() {
        if (inflater_)
            return inflateReset(inflater_.get()) == Z_OK ? inflater_.get() : nullptr;
        auto made = std::make_unique<z_stream>();
        if (inflateInit(made.get()) != Z_OK)
            return nullptr;
        inflater_ = std::move(made);
        return inflater_.get();
    }

private:
    std::array<std::unique_ptr<z_stream>, 10> deflaters_;
    std::unique_ptr<z_stream> inflater_;
};

TZlibStreams& ZlibStreams() {
    // thread_local gives each thread its own streams, so no locking is needed, and they are
    // released when the thread ends.
    thread_local TZlibStreams streams;
    return streams;
}

bool ZlibCompress(int level, const std::uint8_t* in, std::size_t size,
                  std::vector<std::uint8_t>& out) {
    // avail_in is a 32-bit count, so larger inputs are refused here rather than cut short.
    if (level < 0 || level > 9 || size > 0xFFFFFFFFu)
        return false;
    z_stream* z = ZlibStreams().Deflater(level);
    if (z == nullptr)
        return false;
    // The output is sized to compressBound, so one deflate call with Z_FINISH can finish. Any
    // result other than Z_STREAM_END is a failure.
    const uLong bound = compressBound(uLong(size));
    out.resize(bound);
    z->next_in = const_cast<Bytef*>(in);
    z->avail_in = uInt(size);
    z->next_out = out.data();
    z->avail_out = uInt(bound);
    if (deflate(z, Z_FINISH) != Z_STREAM_END)
        return false;
    // total_out counts only this value, because the stream was reset before use.
    out.resize(z->total_out);
    return true;
}

bool ZlibDecompress(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out,
                    std::size_t limit) {
    z_stream* z = ZlibStreams().Inflater();
    if (z == nullptr)
        return false;
    z->next_in = const_cast<Bytef*>(in);
    z->avail_in = uInt(std::min<std::size_t>(size, 0xFFFFFFFFu));
    out.clear();
    int rc = Z_OK;
    while (rc == Z_OK) {
        // When the output is already at the limit, one more byte of room is offered. If inflate
        // fills that byte, the data is longer than allowed.
        if (out.size() == limit) {
            // Full: only the end of the stream may follow.
            std::uint8_t probe;
            z->next_out = &probe;
            z->avail_out = 1;
            rc = inflate(z, Z_FINISH);
            if (z->avail_out == 0)
                rc = Z_DATA_ERROR;
            break;
        }
        std::size_t used = out.size();
        out.resize(NextCapacity(used, limit));
        z->next_out = out.data() + used;
        z->avail_out = uInt(out.size() - used);
        rc = inflate(z, Z_NO_FLUSH);
        out.resize(out.size() - z->avail_out);
        if (rc == Z_BUF_ERROR && z->avail_in == 0)
            break; // input ended before the stream did
        // Any other buffer error only means no progress was made this step, so the loop grows the
        // output and tries again.
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    return rc == Z_STREAM_END;
}

bool BzipCompress(int blockSize100k, const std::uint8_t* in, std::size_t size,
                  std::vector<std::uint8_t>& out) {
    if (blockSize100k < 1 || blockSize100k > 9 || size > 0x7FFFFFFFu)
        return false;
    // Leaves room for the input plus one percent plus 600 bytes. The two zeros request quiet
    // output and the default work factor.
    unsigned destLen = unsigned(size + size / 100 + 600);
    out.resize(destLen);
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &destLen,
                                      const_cast<char*>(reinterpret_cast<const char*>(in)),
                                      unsigned(size), blockSize100k, 0, 0);
    if (rc != BZ_OK)
        return false;
    out.resize(destLen);
    return true;
}

bool BzipDecompress(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out,
                    std::size_t limit) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
        return false;
    bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    bz.avail_in = unsigned(std::min<std::size_t>(size, 0xFFFFFFFFu));
    out.clear();
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        if (out.size() == limit) {
            char probe;
            bz.next_out = &probe;
            bz.avail_out = 1;
            rc = BZ2_bzDecompress(&bz);
            if (bz.avail_out == 0)
                rc = BZ_DATA_ERROR;
            break;
        }
        std::size_t used = out.size();
        out.resize(NextCapacity(used, limit));
        bz.next_out = reinterpret_cast<char*>(out.data() + used);
        bz.avail_out = unsigned(out.size() - used);
        rc = BZ2_bzDecompress(&bz);
        out.resize(out.size() - bz.avail_out);
        // BZ_OK with the input used up and output room left over means the compressed data ended
        // before its stream did.
        if (rc == BZ_OK && bz.avail_in == 0 && bz.avail_out > 0)
            break; // input ended before the stream did
    }
    // The bzip2 stream is released on every path, success or failure.
    BZ2_bzDecompressEnd(&bz);
    return rc == BZ_STREAM_END;
}

// Runs a codec over `output`: a failure it reports or raises, or an empty result,
// leaves `output` empty and gives false.
template <class Codec>
bool RunCodec(std::vector<std::uint8_t>& output, Codec&& codec) {
    bool ok = false;
    try {
        // Exceptions such as std::bad_alloc from a resize become false rather than propagating.
        ok = codec();
    } catch (...) {
        ok = false;
    }
    if (!ok || output.empty()) {
        output.clear();
        return false;
    }
    return true;
}

} // namespace

std::uint8_t StrToCompressionAlgorithm(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Compares the name against each algorithm's own name as given by CompressionAlgorithmToStr,
    // so the two functions agree. An unknown name gives caNone.
    for (std::uint8_t a = caNone; a <= caPPM; ++a)
        if (CompressionAlgorithmToStr(a) == upper)
            return a;
    return caNone;
}

std::string CompressionAlgorithmToStr(std::uint8_t algorithm) {
    switch (algorithm) {
    case caZlib:
        return "ZLIB";
    case caBzip:
        return "BZIP";
    case caPPM:
        return "PPM";
    default:
        return "NONE";
    }
}

std::int32_t DefaultCompressedBlockSize(std::uint8_t mode) {
    if (mode == 0)
        return 102400;
    if (mode <= 3)
        return 524288;
    if (mode <= 6)
        return 1048576;
    return 1572864;
}

bool CompressBuffer(std::uint8_t algorithm, std::uint8_t mode, const void* input,
                    std::size_t inputSize, std::vector<std::uint8_t>& output) {
    output.clear();
    // Having nothing to compress is reported as failure, with an empty output.
    if (algorithm == caNone || inputSize == 0 || !input)
        return false;
    const auto* in = static_cast<const std::uint8_t*>(input);
    return RunCodec(output, [&] {
        switch (algorithm) {
        case caZlib:
            return ZlibCompress(mode, in, inputSize, output);
        case caBzip:
            return BzipCompress(mode, in, inputSize, output);
        case caPPM: {
            int order, memory;
            if (!PPMModeParameters(mode, order, memory))
                return false;
            // The PPM coder writes into a buffer of the input size plus 5 percent plus 50 bytes.
            // It returns the number of bytes it used, or 0 when it could not encode.
            output.resize(inputSize + inputSize / 20 + 50);
            TPPMCoder coder;
            std::size_t n =
                coder.Encode(in, inputSize, output.data(), output.size(), memory, order);
            output.resize(n);
            return n > 0;
        }
        default:
            return false;
        }
    });
}

bool DecompressBuffer(std::uint8_t algorithm, const void* input, std::size_t inputSize,
                      std::vector<std::uint8_t>& output, std::size_t expectedSize) {
    output.clear();
    if (algorithm == caNone || inputSize == 0 || !input)
        return false;
    const auto* in = static_cast<const std::uint8_t*>(input);
    // An expected size of 0 means the size is unknown, and the output may then grow up to
    // kMaxUnknownDecompressedSize.
    const std::size_t limit = expectedSize > 0 ? expectedSize : kMaxUnknownDecompressedSize;
    const bool ok = RunCodec(output, [&] {
        switch (algorithm) {
        case caZlib:
            return ZlibDecompress(in, inputSize, output, limit);
        case caBzip:
            return BzipDecompress(in, inputSize, output, limit);
        case caPPM: {
            TPPMCoder coder;
            return coder.Decode(in, inputSize, output, limit) > 0;
        }
        default:
            return false;
        }
    });
    if (!ok)
        return false;
    // Growth by doubling can leave spare capacity, which is given back before the buffer is
    // returned.
    output.shrink_to_fit();
    return true;
}
