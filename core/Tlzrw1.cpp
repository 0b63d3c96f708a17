/*
 * Runs one compression, decompression or method choice per call, each through a TRun that opens
 * the input, the output and two work buffers. Compress writes the method id and the original
 * length, then hands the input to the LZRW1/KH block loop or the LZH coder. Decompress checks that
 * header and sends the body to the matching restorer, which compares the restored length with it.
 * Advise samples the input with the LZRW1/KH coder and puts the position back, so Compress can
 * call it before reading. Failures are raised as ELzrw1Exception, and a failing Compress or
 * Decompress deletes any output file it made.
 */
#include "core/Tlzrw1.h"

#include "core/FileUtils.h"
#include "core/TLzFileStream.h"
#include "core/TLzStream.h"
#include "platform/os/FileSystem.h"

#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// Input is read in slices of this many bytes; an LZRW1/KH block that restores to fewer ends the
// stream.
constexpr int kSlice = TLZR::kSliceSize;
constexpr int64_t kSmallInput = 98303;

// Whole percent by integer division, e.g. 250 of 1,000 gives "25"; a zero or negative whole gives
// "0" instead of dividing by it.
std::string Percent(int64_t part, int64_t whole) {
    return std::to_string(whole > 0 ? part * 100 / whole : 0);
}

} // namespace

// The two ends of one operation and its buffers.
struct Tlzrw1::TRun {
    // Set by OpenInput from UseStream; OpenOutput and the error texts read it, so OpenInput must
    // run first.
    bool FileMode = false;
    std::string InName, OutName;
    // Filled in file mode only; in stream mode they stay empty and In and Out point at the
    // caller's streams.
    std::unique_ptr<TLzFileStream> InFile, OutFile;
    TLzStream* In = nullptr;
    TLzStream* Out = nullptr;
    std::vector<uint8_t> A, B;

    // An allocation failure is raised as ELzrw1Exception with the caller's text, like any other
    // run failure.
    void Buffers(const char* failure) {
        try {
            A.resize(TLZR::kBufferSize);
            B.resize(TLZR::kBufferSize);
        } catch (const std::bad_alloc&) {
            throw ELzrw1Exception(failure);
        }
    }

    void OpenInput(const Tlzrw1& owner, const std::string& streamFailure,
                   const std::string& filePrefix) {
        FileMode = !owner.UseStream;
        if (!FileMode) {
            In = owner.InputStream;
            if (In == nullptr) {
                throw ELzrw1Exception(streamFailure);
            }
            return;
        }
        InName = owner.InputFile;
        try {
            // Opened for reading with writers shut out, so the input cannot change during the run;
            // an open failure becomes ELzrw1Exception naming the file.
            InFile = std::make_unique<TLzFileStream>(InName, fmOpenRead | fmShareDenyWrite);
        } catch (const Exception&) {
            throw ELzrw1Exception(filePrefix + InName);
        }
        In = InFile.get();
    }

    void OpenOutput(const Tlzrw1& owner) {
        if (!FileMode) {
            Out = owner.OutputStream;
            if (Out == nullptr) {
                throw ELzrw1Exception(
                    "Lzrw1 (de)compression : Failed to initialize output stream !");
            }
            return;
        }
        OutName = owner.OutputFile;
        try {
            // fmCreate creates or empties the file, which is why callers open the output only
            // after the input has been checked.
            OutFile = std::make_unique<TLzFileStream>(OutName, fmCreate);
        } catch (const Exception&) {
            throw ELzrw1Exception("Lzrw1 (de)compression : Failed to open output file : " +
                                  OutName);
        }
        Out = OutFile.get();
    }

    // A failed file-mode run leaves no partial output behind.
    void DiscardOutput() noexcept {
        if (OutFile) {
            // The file is closed before it is deleted; a delete error is dropped so the original
            // failure is the one rethrown.
            OutFile.reset();
            try {
                DeleteFile(OutName);
            } catch (...) {
            }
        }
    }

    void Write(const void* data, int64_t count) {
        // A short write counts as a failure.
        if (Out->Write(data, count) != count) {
            throw ELzrw1Exception(FileMode ? "Lzrw1 : Error writing to output file : " + OutName
                                           : "Lzrw1 : Error writing to output stream !");
        }
    }

    [[noreturn]] void ReadFailed() const {
        throw ELzrw1Exception(FileMode ? "Lzrw1 : Error reading from input file : " + InName
                                       : "Lzrw1 : Error reading from input stream !");
    }

    // Exactly `count` bytes of compressed input.
    void ReadExactly(void* data, int64_t count) {
        // Any count short of the request, end of input included, means a truncated or unreadable
        // stream.
        if (In->Read(data, count) != count) {
            ReadFailed();
        }
    }

    // Up to `count` bytes of original input; a failure names the method.
    int ReadSome(uint8_t* data, int count, const char* method) {
        // A short count is the normal end of input; only a negative result is an error.
        const int64_t got = In->Read(data, count);
        if (got < 0) {
            throw ELzrw1Exception(
                FileMode
                    ? "Lzrw1 : Error reading from input file : " + InName + " (" + method + ")"
                    : std::string("Lzrw1 : Error reading from input stream ! (") + method + ")");
        }
        return static_cast<int>(got);
    }
};

Tlzrw1::Tlzrw1(TComponent* owner) : TComponent(owner) {}

void Tlzrw1::Progress(const std::string& text) {
    if (Visible) {
        caption_ = text;
    }
}

int64_t Tlzrw1::Compress() {
    // Auto is resolved through Advise before this run opens the input; Advise restores the input
    // position before returning.
    const TCompressMode mode = CompressMode == TCompressMode::Auto ? Advise() : CompressMode;
    TRun run;
    run.Buffers("Lzrw1 (de)compression : Failed to get memory for I/O buffers !");
    run.OpenInput(*this, "Lzrw1 (de)compression : Failed to initialize input stream !",
                  "Lzrw1 (de)compression : Failed to open input file : ");
    // The bytes from the input's position on are what gets compressed, so the
    // header states exactly those.
    const int64_t length = run.In->Size() - run.In->Position();
    // The header holds the length as an Int32, so a length outside its range, or a position past
    // the end, fails before any output is opened.
    if (length < 0 || length > std::numeric_limits<int32_t>::max()) {
        throw ELzrw1Exception(
            run.FileMode ? "Lzrw1 compression : Failed to obtain the size of : " + run.InName
                         : "Lzrw1 compression : Failed to obtain the size of the input stream !");
    }
    run.OpenOutput(*this);
    int64_t written = 0;
    try {
        // Eight bytes: the method id, then the original length, written as they lie in memory.
        const int32_t header[2] = {mode == TCompressMode::Fast ? kLzrwId : kLzhId,
                                   static_cast<int32_t>(length)};
        run.Write(header, sizeof header);
        written = sizeof header;
        if (mode == TCompressMode::Fast) {
            CompressLzrw(run, written);
        } else {
            CompressLzh(run, written);
        }
    } catch (...) {
        // Removes a partly written output file, then lets the error go on to the caller.
        run.DiscardOutput();
        throw;
    }
    const std::string ratio = Percent(written, length);
    Progress(run.FileMode ? run.InName + " : Lzrw1 : successfully compressed at " + ratio + "%"
                          : "Lzrw1 : inputstream successfully compressed at " + ratio + "%");
    return written;
}

void Tlzrw1::CompressLzrw(TRun& run, int64_t& written) {
    int64_t in = 0;
    for (;;) {
        // A short read means the input is exhausted; a read of zero bytes still produces a block.
        const int got = run.ReadSome(run.A.data(), kSlice, "LZRW1/KH");
        PumpMessages();
        const int size = lzr_.Compress(run.A.data(), got, run.B.data());
        const uint16_t prefix = static_cast<uint16_t>(size);
        run.Write(&prefix, sizeof prefix);
        run.Write(run.B.data(), size);
        in += got;
        written += sizeof prefix + size;
        Progress("(LZRW1/KH) Bytes in : " + std::to_string(in) +
                 " Bytes out : " + std::to_string(written));
        PumpMessages();
        // Only a short slice stops the loop, so an input that is an exact multiple of kSlice ends
        // with one more block made from no bytes: 65,536 bytes with 32,768-byte slices give two
        // full blocks and an empty one, which tells the decoder to stop.
        if (got < kSlice) {
            return;
        }
    }
}

void Tlzrw1::CompressLzh(TRun& run, int64_t& written) {
    int64_t in = 0;
    // The LZH coder pulls input through this callback and pushes output through the next one; in
    // is kept so progress can show both totals.
    auto read = [&](uint8_t* buffer, int count) {
        const int got = run.ReadSome(buffer, count, "LZH");
        in += got;
        PumpMessages();
        return got;
    };
    auto write = [&](const uint8_t* buffer, int count) {
        run.Write(buffer, count);
        written += count;
        Progress("(LZH) Bytes in : " + std::to_string(in) +
                 " Bytes out : " + std::to_string(written));
        PumpMessages();
    };
    lzh_.Encode(read, write);
}

int64_t Tlzrw1::Decompress() {
    TRun run;
    run.Buffers("Lzrw1 (de)compression : Failed to get memory for I/O buffers !");
    run.OpenInput(*this, "Lzrw1 (de)compression : Failed to initialize input stream !",
                  "Lzrw1 (de)compression : Failed to open input file : ");
    int32_t id = 0;
    // The id is checked first so a foreign input is rejected before the output is created.
    run.ReadExactly(&id, sizeof id);
    if (id != kLzrwId && id != kLzhId) {
        throw ELzrw1Exception(
            run.FileMode ? run.InName + " : Lzrw1 decompression : this file has no valid header !"
                         : "Lzrw1 decompression : input stream contains no valid header !");
    }
    int32_t length = 0;
    run.ReadExactly(&length, sizeof length);
    // The output is made only once the input has shown a valid header, so a
    // wrong input never destroys an existing output file.
    run.OpenOutput(*this);
    int64_t restored = 0;
    int64_t compressed = 0;
    try {
        // Measured from the body's start; adding the 8 header bytes gives the compressed size,
        // e.g. a 40,000-byte body makes 40,008.
        const int64_t before = run.In->Position();
        restored = id == kLzrwId ? DecompressLzrw(run, length) : DecompressLzh(run, length);
        compressed = run.In->Position() - before + 8;
    } catch (...) {
        run.DiscardOutput();
        throw;
    }
    const std::string ratio = Percent(compressed, restored);
    Progress(run.FileMode ? run.InName + " : Lzrw1 : successfully decompressed at " + ratio + "%"
                          : "LZrw1 : inputstream successfully decompressed at " + ratio + "%");
    return restored;
}

int64_t Tlzrw1::DecompressLzrw(TRun& run, int64_t length) {
    const char* mismatch =
        "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !";
    int64_t restored = 0;
    for (;;) {
        uint16_t size = 0;
        run.ReadExactly(&size, sizeof size);
        // A block longer than buffer A cannot be read into it, so such a length is taken as a
        // corrupt stream.
        if (size > TLZR::kBufferSize) {
            throw ELzrw1Exception(mismatch);
        }
        run.ReadExactly(run.A.data(), size);
        PumpMessages();
        int got = 0;
        try {
            got = lzr_.Decompress(run.A.data(), size, run.B.data());
        } catch (const ELzrw1KHCompressor&) {
            throw ELzrw1Exception(mismatch);
        }
        // Checked before writing, so the output never exceeds the header's length; e.g. with
        // length 40,000 and 32,768 restored, a next block restoring more than 7,232 bytes is
        // rejected.
        if (restored + got > length) {
            throw ELzrw1Exception(mismatch);
        }
        run.Write(run.B.data(), got);
        restored += got;
        Progress("(LZRW1/KH) Bytes in : " + std::to_string(run.In->Position()) +
                 " Bytes out : " + std::to_string(restored));
        PumpMessages();
        if (got < kSlice) {
            break;
        }
    }
    // A stream that ends early, e.g. on its empty final block with bytes still owed, is caught
    // here.
    if (restored != length) {
        throw ELzrw1Exception(mismatch);
    }
    return restored;
}

int64_t Tlzrw1::DecompressLzh(TRun& run, int64_t length) {
    const char* mismatch =
        "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !";
    // The header length is a signed Int32 taken from the input, so a negative one is rejected
    // before Decode sees it.
    if (length < 0) {
        throw ELzrw1Exception(mismatch);
    }
    int64_t restored = 0;
    auto read = [&](uint8_t* buffer, int count) {
        // Unlike ReadSome, end of input returns 0 to the decoder; only a negative read raises.
        const int64_t got = run.In->Read(buffer, count);
        if (got < 0) {
            run.ReadFailed();
        }
        PumpMessages();
        return static_cast<int>(got);
    };
    auto write = [&](const uint8_t* buffer, int count) {
        run.Write(buffer, count);
        restored += count;
        Progress("(LZH) Bytes in : " + std::to_string(run.In->Position()) +
                 " Bytes out : " + std::to_string(restored));
        PumpMessages();
    };
    try {
        lzh_.Decode(length, read, write);
    } catch (const ElzhException&) {
        throw ELzrw1Exception(mismatch);
    }
    if (restored != length) {
        throw ELzrw1Exception(mismatch);
    }
    return restored;
}

TCompressMode Tlzrw1::Advise() {
    TRun run;
    run.Buffers("Lzrw1 advise : Error getting I/O buffers");
    // A separate run: in file mode the input is opened again and closed when Advise returns.
    run.OpenInput(*this, "Lzrw1 edvise : can not initialize the input stream!",
                  "Lzrw1 advise : can open input file : ");
    const int64_t start = run.In->Position();
    const int64_t size = run.In->Size() - start;
    if (size < 0) {
        throw ELzrw1Exception(run.FileMode
                                  ? "Lzrw1 advise : can not get the size of : " + run.InName
                                  : "Lzrw1 advise : can not get size of inputstream !");
    }
    // Small inputs skip sampling and also store Good in CompressMode.
    if (size <= kSmallInput) {
        CompressMode = TCompressMode::Good;
        Progress("Lzrw1 recommends GOOD compression :  small file !!");
        return TCompressMode::Good;
    }
    int64_t e = 0;
    int64_t d = 0;
    // Two slices, at one third and two thirds, each rounded down to a multiple of kSlice from the
    // start; e.g. 300,000 bytes with 32,768-byte slices are sampled from 98,304 and 196,608 bytes
    // in.
    for (const int64_t at : {size / 3, size * 2 / 3}) {
        run.In->SetPosition(start + at / kSlice * kSlice);
        const int64_t got = run.In->Read(run.A.data(), kSlice);
        if (got < 0) {
            // The position goes back before the error is raised, so the caller's stream is left
            // where it started.
            run.In->SetPosition(start);
            throw ELzrw1Exception(run.FileMode
                                      ? "Lzrw1 advise : read error on input file : " + run.InName
                                      : "Lzrw1 advise : input stream read error !");
        }
        e += lzr_.Compress(run.A.data(), static_cast<int>(got), run.B.data());
        d += got;
    }
    // Restores the position so Compress reads the input from where it started.
    run.In->SetPosition(start);
    const std::string ratio = Percent(e, d);
    // Fast only when the samples shrink below Threshold percent: with d 65,536 and Threshold 40
    // the bar is 26,214, so e of 20,000 picks Fast.
    if (e < d * Threshold / 100) {
        Progress("Lzrw1 recommends FAST compression : " + ratio + "%.");
        return TCompressMode::Fast;
    }
    Progress("Lzrw1 recommends GOOD compression : " + ratio + "%.");
    return TCompressMode::Good;
}
