#pragma once

#include "core/TLZH.h"
#include "core/TLZR.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TComponent.h"

#include <cstdint>
#include <string>

class TLzStream;

class ELzrw1Exception : public Exception {
    using Exception::Exception;
};

// Good: the tight LZH coder; Fast: LZRW1/KH; Auto: whichever Advise picks.
enum class TCompressMode { Good, Fast, Auto };

// Compresses a whole input (a stream or a file) into a self-describing stream
// and restores it. The stream starts with the method id ("WRZL" for LZRW1/KH,
// "!HZL" for LZH, read as a little-endian Int32) and the Int32 length of the
// original data, then the method's body: for LZRW1/KH one block per 32,768
// bytes of input (a UInt16 length and the block; the first block that
// restores to fewer than 32,768 bytes ends the stream), for LZH one bit stream.
//
// Stream mode (UseStream) reads InputStream from its position to its end and
// writes OutputStream at its position; file mode reads InputFile and creates
// OutputFile. Failures raise ELzrw1Exception; in file mode a failed run leaves
// no output file behind. Main thread only: the component lets the application
// handle its messages after every block.
class Tlzrw1 : public TComponent {
public:
    static constexpr int32_t kLzrwId = 0x4C5A5257; // "WRZL"
    static constexpr int32_t kLzhId = 0x4C5A4821;  // "!HZL"

    explicit Tlzrw1(TComponent* owner);

    bool UseStream = false;
    std::string InputFile;
    std::string OutputFile;
    TCompressMode CompressMode = TCompressMode::Good;
    int32_t Threshold = 40; // percent: Advise picks Fast below it
    TLzStream* InputStream = nullptr;
    TLzStream* OutputStream = nullptr;

    // The progress text is kept only while the component is visible; nothing
    // in the cockpit shows it.
    bool Visible = false;
    const std::string& Caption() const noexcept { return caption_; }

    // The bytes written, header included.
    int64_t Compress();
    // The bytes restored.
    int64_t Decompress();
    // Fast when LZRW1/KH shrinks two samples of a large input below Threshold
    // percent, else Good (always Good for inputs of 98,303 bytes or less).
    TCompressMode Advise();

private:
    struct TRun;
    void Progress(const std::string& text);
    void CompressLzrw(TRun& run, int64_t& written);
    void CompressLzh(TRun& run, int64_t& written);
    int64_t DecompressLzrw(TRun& run, int64_t length);
    int64_t DecompressLzh(TRun& run, int64_t length);

    TLZH lzh_;
    TLZR lzr_;
    std::string caption_ = "LZRW1/KH Compressor / Decompressor";
};
