#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMShortcuts.h"
#include "dbengine/base/QLMStreams.h"
#include "dbengine/base/TQLMChunkedMemoryStream.h"
#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMMemoryFileStream.h"
#include "dbengine/base/TQLMMemoryManager.h"
#include "dbengine/base/TQLMMemoryStream.h"
#include "dbengine/base/TQLMTemporaryStream.h"
#include "dbengine/base/TQLMWindowedFileStream.h"
#include "platform/os/FileSystem.h"
#include "tests/dbengine/base/support/QLMTestByteLimit.h"
#include "tests/dbengine/base/support/QLMTestTemporaryFiles.h"
#include "tests/platform/os/FileSizeLimit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

std::vector<uint8_t> ReadAll(TQLMStream& s) {
    std::vector<uint8_t> bytes(static_cast<size_t>(s.GetSize()));
    s.SetPosition(0);
    ReadBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), s, 1);
    return bytes;
}

class TScratchFolder {
public:
    TScratchFolder()
        : path_(fs::path(GetTemporaryDirectory()) / ("qlmtest" + std::to_string(getpid()))) {
        fs::create_directories(path_);
    }
    ~TScratchFolder() { fs::remove_all(path_); }
    std::string File(const char* name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Writes "ab" at `at`, past the end of the empty stream `s`, reads it back
// and cuts the stream to 5 bytes with the position beyond them.
void SeekPastTheEndThenWrite(TQLMStream& s, int64_t at) {
    s.Seek(at, TQLMSeekOrigin::Beginning);
    EXPECT_EQ(s.Write("ab", 2), 2);
    EXPECT_EQ(s.GetSize(), at + 2);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0);
    s.Seek(-1, TQLMSeekOrigin::End);
    EXPECT_EQ(s.Read(&c, 1), 1);
    EXPECT_EQ(c, 'b');
    // A position before the start moves nothing instead of touching foreign memory.
    s.SetPosition(-4);
    EXPECT_EQ(s.Read(&c, 1), 0);
    EXPECT_EQ(s.Write("x", 1), 0);
    s.SetPosition(at + 1);
    s.SetSize(5);
    EXPECT_EQ(s.Position(), 5);
}

TEST(TQLMMemoryStream, SeekPastTheEndThenWrite) {
    TQLMMemoryStream s;
    SeekPastTheEndThenWrite(s, 10);
    TQLMMemoryBlock block = s.ReleaseMemory();
    EXPECT_EQ(block.Size(), 5);
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(TQLMMemoryStream, TakesOverABlock) {
    TQLMMemoryBlock block(3);
    std::memcpy(block.Get(), "xyz", 3);
    TQLMMemoryStream s(std::move(block), -1);
    EXPECT_EQ(s.GetSize(), 3);
    EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

// Runs of bytes across the block boundaries of `Blocked` (blocks of kChunk
// bytes) read back as a memory stream holds them, whatever the piece sizes.
template <class Blocked, class Make>
void ExpectHoldsWhatAMemoryStreamHolds(int32_t kChunk, const Make& make) {
    const auto bytes = Pattern(3 * kChunk + 100, 5);
    for (const int32_t piece : {1, 300, kChunk - 1, kChunk + 7}) {
        std::unique_ptr<Blocked> made = make();
        Blocked& chunked = *made;
        TQLMMemoryStream plain;
        for (TQLMStream* s : {static_cast<TQLMStream*>(&chunked), static_cast<TQLMStream*>(&plain)})
            for (size_t done = 0; done < bytes.size(); done += static_cast<size_t>(piece))
                WriteBufferExact(bytes.data() + done,
                                 static_cast<int32_t>(std::min(bytes.size() - done, size_t(piece))),
                                 *s, 1);
        EXPECT_EQ(ReadAll(chunked), bytes) << piece;
        // Overwritten across a boundary, then read from the middle of a chunk.
        for (TQLMStream* s :
             {static_cast<TQLMStream*>(&chunked), static_cast<TQLMStream*>(&plain)}) {
            s->SetPosition(kChunk - 3);
            WriteBufferExact("abcdef", 6, *s, 1);
            s->SetPosition(kChunk / 2);
        }
        std::vector<uint8_t> a(static_cast<size_t>(kChunk + 9));
        std::vector<uint8_t> b(a.size());
        ReadBufferExact(a.data(), static_cast<int32_t>(a.size()), chunked, 1);
        ReadBufferExact(b.data(), static_cast<int32_t>(b.size()), plain, 1);
        EXPECT_EQ(a, b) << piece;
        EXPECT_EQ(chunked.Position(), plain.Position());
    }
    // Past the end, shrunk and grown again, emptied: as a memory stream.
    std::unique_ptr<Blocked> made = make();
    Blocked& s = *made;
    SeekPastTheEndThenWrite(s, kChunk + 10);
    char c = 0;
    EXPECT_EQ(s.Read(&c, 1), 0);
    s.SetSize(2 * kChunk);
    EXPECT_EQ(s.GetSize(), 2 * kChunk);
    s.SetPosition(0);
    EXPECT_EQ(s.Read(&c, 1), 1);
    s.SetSize(0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(TQLMChunkedMemoryStream, HoldsWhatAMemoryStreamHolds) {
    ExpectHoldsWhatAMemoryStreamHolds<TQLMChunkedMemoryStream>(
        TQLMChunkedMemoryStream::kChunkSize,
        [] { return std::make_unique<TQLMChunkedMemoryStream>(); });
}

TEST(TQLMMemoryFileStream, HoldsWhatAMemoryStreamHolds) {
    if (!TQLMMemoryFileStream::Create())
        GTEST_SKIP() << "no memory files here";
    ExpectHoldsWhatAMemoryStreamHolds<TQLMMemoryFileStream>(
        TQLMMemoryFileStream::kWindowSize, [] { return TQLMMemoryFileStream::Create(); });
}

// Its two windows take turns: bytes written in one while the other is read
// are written back before the window takes other bytes, and bytes cut off
// and grown again are not read back.
TEST(TQLMMemoryFileStream, WindowsWriteBackWhatChanged) {
    constexpr int32_t kWindow = TQLMMemoryFileStream::kWindowSize;
    auto s = TQLMMemoryFileStream::Create();
    if (!s)
        GTEST_SKIP() << "no memory files here";
    TQLMMemoryStream plain;
    const auto bytes = Pattern(5 * kWindow, 9);
    for (TQLMStream* t : {static_cast<TQLMStream*>(s.get()), static_cast<TQLMStream*>(&plain)})
        WriteBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), *t, 1);
    // Each step writes into one window and reads from two others.
    for (const int64_t at : {int64_t{10}, 4 * int64_t{kWindow} - 2, 2 * int64_t{kWindow} + 5}) {
        uint8_t far[2];
        for (TQLMStream* t :
             {static_cast<TQLMStream*>(s.get()), static_cast<TQLMStream*>(&plain)}) {
            t->SetPosition(at);
            WriteBufferExact("wxyz", 4, *t, 1);
            t->SetPosition((at + 3 * kWindow) % (5 * kWindow));
            ReadBufferExact(far, 2, *t, 1);
            t->SetPosition((at + kWindow) % (5 * kWindow));
            ReadBufferExact(far, 2, *t, 1);
        }
    }
    EXPECT_EQ(ReadAll(*s), ReadAll(plain));
    s->SetSize(kWindow + 3);
    plain.SetSize(kWindow + 3);
    EXPECT_EQ(ReadAll(*s), ReadAll(plain));
}

// Gone on in a second file, the stream holds what it held and what follows
// as a memory stream would, whichever window was changed or kept: the first
// file keeps the whole windows before the split, the second the rest,
// across writes, cuts below and above the split and growth.
TEST(TQLMMemoryFileStream, GoesOnInASecondFile) {
    constexpr int32_t kWindow = TQLMMemoryFileStream::kWindowSize;
    if (!TQLMMemoryFileStream::Create())
        GTEST_SKIP() << "no memory files here";
    TScratchFolder folder;
    // Bytes that differ from window to window, unlike a pattern that repeats
    // every 256 bytes: a window read from the wrong place shows.
    std::vector<uint8_t> bytes(5 * kWindow);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    // Where the stream's last write leaves its windows before it goes on:
    // the window at the split changed, written back or read again.
    enum class TLast { Changed, WrittenBack, ReadAgain };
    for (const TLast last : {TLast::Changed, TLast::WrittenBack, TLast::ReadAgain}) {
        auto s = TQLMMemoryFileStream::Create();
        TQLMMemoryStream plain;
        const int32_t held = 2 * kWindow + 100;
        for (TQLMStream* t : {static_cast<TQLMStream*>(s.get()), static_cast<TQLMStream*>(&plain)})
            WriteBufferExact(bytes.data(), held, *t, 1);
        if (last != TLast::Changed) {
            uint8_t b[1];
            s->SetPosition(0);
            ReadBufferExact(b, 1, *s, 1);
            s->SetPosition(kWindow);
            ReadBufferExact(b, 1, *s, 1);
            if (last == TLast::ReadAgain) {
                s->SetPosition(2 * kWindow);
                ReadBufferExact(b, 1, *s, 1);
            }
        }
        TQLMFileStream second(folder.File("second.bin"), TQLMFileStream::kCreateMode);
        ASSERT_TRUE(s->ContinueIn(second.Handle()));
        EXPECT_FALSE(s->ContinueIn(second.Handle()));
        EXPECT_EQ(ReadAll(*s), ReadAll(plain));

        // A write across the split, growth beyond it and a read of both files.
        for (TQLMStream* t :
             {static_cast<TQLMStream*>(s.get()), static_cast<TQLMStream*>(&plain)}) {
            t->SetPosition(2 * kWindow - 3);
            WriteBufferExact("abcdef", 6, *t, 1);
            t->SetPosition(t->GetSize());
            WriteBufferExact(bytes.data() + held, 2 * kWindow, *t, 1);
        }
        // Read whole, every window went back; the second file holds the bytes
        // from the split only.
        EXPECT_EQ(ReadAll(*s), ReadAll(plain));
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(folder.File("second.bin"))),
                  s->GetSize() - 2 * kWindow);

        for (const int64_t cut : {int64_t{3} * kWindow + 5, int64_t{kWindow} + 7}) {
            s->SetSize(cut);
            plain.SetSize(cut);
            EXPECT_EQ(ReadAll(*s), ReadAll(plain)) << cut;
            for (TQLMStream* t :
                 {static_cast<TQLMStream*>(s.get()), static_cast<TQLMStream*>(&plain)})
                WriteBufferExact(bytes.data(), 2 * kWindow, *t, 1);
            EXPECT_EQ(ReadAll(*s), ReadAll(plain)) << cut;
        }
    }
}

TEST(TQLMMemoryFileStream, SpansStayInOneWindow) {
    constexpr int32_t kWindow = TQLMMemoryFileStream::kWindowSize;
    auto s = TQLMMemoryFileStream::Create();
    if (!s)
        GTEST_SKIP() << "no memory files here";
    const auto bytes = Pattern(3 * kWindow, 4);
    WriteBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), *s, 1);
    struct TCase {
        int64_t position;
        int64_t count;
        bool inPlace;
    };
    for (const TCase& c :
         {TCase{0, kWindow, true}, TCase{kWindow - 4, 4, true}, TCase{kWindow - 4, 5, false},
          TCase{2 * kWindow, kWindow, true}, TCase{2 * kWindow, kWindow + 1, false},
          TCase{kWindow + 9, 20, true}, TCase{-1, 2, false}, TCase{5, 0, false}}) {
        const uint8_t* at = s->Span(c.position, c.count);
        EXPECT_EQ(at != nullptr, c.inPlace) << c.position << "+" << c.count;
        if (at != nullptr) {
            EXPECT_TRUE(std::equal(at, at + c.count, bytes.begin() + c.position)) << c.position;
        }
    }
    s->SetPosition(kWindow - 10);
    EXPECT_EQ(s->WriteSpan(11), nullptr);
    EXPECT_EQ(s->Position(), kWindow - 10);
    s->SetPosition(s->GetSize());
    uint8_t* to = s->WriteSpan(6);
    ASSERT_NE(to, nullptr);
    std::memcpy(to, "abcdef", 6);
    EXPECT_EQ(s->Position(), 3 * kWindow + 6);
    auto grown = bytes;
    grown.insert(grown.end(), {'a', 'b', 'c', 'd', 'e', 'f'});
    EXPECT_EQ(ReadAll(*s), grown);
}

// Bytes lie in place only within one block and within the size; a write
// that would cross a block boundary is left to Write and changes nothing.
TEST(TQLMChunkedMemoryStream, SpansStayInOneBlock) {
    constexpr int32_t kChunk = TQLMChunkedMemoryStream::kChunkSize;
    const auto bytes = Pattern(kChunk + 100, 3);
    TQLMChunkedMemoryStream s;
    WriteBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), s, 1);
    struct TCase {
        int64_t position;
        int64_t count;
        bool inPlace;
    };
    for (const TCase& c : {TCase{0, kChunk, true}, TCase{kChunk - 4, 4, true},
                           TCase{kChunk - 4, 5, false}, TCase{kChunk, 100, true},
                           TCase{kChunk, 101, false}, TCase{-1, 2, false}, TCase{5, 0, false}}) {
        const uint8_t* at = s.Span(c.position, c.count);
        EXPECT_EQ(at != nullptr, c.inPlace) << c.position << "+" << c.count;
        if (at != nullptr) {
            EXPECT_TRUE(std::equal(at, at + c.count, bytes.begin() + c.position)) << c.position;
        }
    }

    s.SetPosition(kChunk - 10);
    EXPECT_EQ(s.WriteSpan(11), nullptr);
    EXPECT_EQ(s.Position(), kChunk - 10);
    EXPECT_EQ(s.GetSize(), kChunk + 100);
    s.SetPosition(s.GetSize());
    uint8_t* to = s.WriteSpan(6);
    ASSERT_NE(to, nullptr);
    std::memcpy(to, "abcdef", 6);
    EXPECT_EQ(s.Position(), kChunk + 106);
    EXPECT_EQ(s.GetSize(), kChunk + 106);
    auto grown = bytes;
    grown.insert(grown.end(), {'a', 'b', 'c', 'd', 'e', 'f'});
    EXPECT_EQ(ReadAll(s), grown);
}

TEST(QLMStreams, ExactRoutinesRaiseTheCallersCode) {
    TQLMMemoryStream s;
    WriteBufferExact("abcd", 4, s, 1);
    s.SetPosition(2);
    char buf[8];
    try {
        ReadBufferExact(buf, 5, s, 12345);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 12345);
        EXPECT_EQ(e.Message(), "Cannot read from stream. Position = 2, Stream size = 4, Block "
                               "size = 5, Bytes Read = 2 - Native error: 12345");
    }
    s.SetPosition(-1);
    try {
        WriteBufferExact("z", 1, s, 777);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(), "Cannot write to stream. Position = -1, Stream size = 4, Block "
                               "size = 1, Bytes Write = 0 - Native error:   777");
    }
    TQLMMemoryStream copy;
    copy.SetBlockSize(0);
    try {
        copy.LoadFromStream(s);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 10419);
    }
}

// A write the system refuses to a stream's file raises with the system's
// reason after the message, however the stream reaches its file.
TEST(QLMStreams, ExactRoutinesGiveTheSystemsReason) {
    std::unique_ptr<TQLMFileStream> windowsFile = CreateTemporaryFile();
    const std::function<std::unique_ptr<TQLMStream>()> streams[] = {
        [] { return CreateTemporaryFile(); },
        [] { return std::make_unique<TQLMTemporaryStream>(16); },
        [&] { return std::make_unique<TQLMWindowedFileStream>(windowsFile->Handle()); },
    };
    const auto bytes = Pattern(10000, 4);
    for (const auto& make : streams) {
        const std::unique_ptr<TQLMStream> s = make();
        const TFileSizeLimit full(100000);
        try {
            for (int i = 0; i < 30; ++i)
                WriteBufferExact(bytes.data(), 10000, *s, 777);
            FAIL();
        } catch (const EQLMException& e) {
            EXPECT_EQ(e.NativeError(), 777);
            EXPECT_NE(e.Message().find(std::strerror(EFBIG)), std::string::npos) << e.Message();
        }
    }
}

TEST(TQLMStream, BlockCopiesRestorePositionsAndReportProgress) {
    TQLMMemoryStream source;
    auto bytes = Pattern(250 * 1024);
    WriteBufferExact(bytes.data(), static_cast<int32_t>(bytes.size()), source, 1);
    source.SetPosition(17);

    TQLMMemoryStream target;
    std::vector<double> reports;
    target.OnProgress = [&](TQLMStream*, double percent, bool&) { reports.push_back(percent); };
    target.LoadFromStreamRange(source, 1000, 0);
    EXPECT_EQ(target.GetSize(), 0);
    EXPECT_EQ(reports, (std::vector<double>{0, 100}));

    target.LoadFromStreamRange(source, 1000, 5000);
    EXPECT_EQ(ReadAll(target), std::vector<uint8_t>(bytes.begin() + 1000, bytes.begin() + 6000));
    EXPECT_EQ(source.Position(), 17);

    TQLMMemoryStream saved;
    saved.Write("head", 4);
    source.SaveToStream(saved);
    EXPECT_EQ(saved.Position(), 4);
    EXPECT_EQ(saved.GetSize(), 4 + static_cast<int64_t>(bytes.size()));

    // Cancelling at the first report still copies the first block; no 100 follows.
    reports.clear();
    target.OnProgress = [&](TQLMStream*, double percent, bool& cancel) {
        reports.push_back(percent);
        cancel = true;
    };
    target.LoadFromStream(source);
    EXPECT_EQ(target.GetSize(), TQLMStream::kDefaultBlockSize);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), 40);
}

// The file has no name from the start, so that nothing of it stays behind
// a process that is killed; it goes with the stream.
TEST(TQLMTemporaryStream, SpillsPastOneMegabyteAndRemovesItsFile) {
    auto bytes = Pattern(TQLMTemporaryStream::kSpillLimit + 5000, 3);
    const int held = HeldTemporaryFiles();
    {
        TQLMTemporaryStream s;
        const int32_t piece = 65536;
        for (int32_t done = 0; done < TQLMTemporaryStream::kSpillLimit; done += piece)
            WriteBufferExact(bytes.data() + done, piece, s, 1);
        EXPECT_TRUE(s.InMemory());
        EXPECT_EQ(s.File(), nullptr);
        WriteBufferExact(bytes.data() + TQLMTemporaryStream::kSpillLimit, 1, s, 1);
        ASSERT_FALSE(s.InMemory());
        ASSERT_NE(s.File(), nullptr);
        EXPECT_TRUE(IsNamelessTemporaryFile(*s.File()));
        EXPECT_EQ(HeldTemporaryFiles(), held + 1);
        EXPECT_EQ(s.Position(), TQLMTemporaryStream::kSpillLimit + 1);
        WriteBufferExact(bytes.data() + TQLMTemporaryStream::kSpillLimit + 1, 4999, s, 1);
        EXPECT_EQ(ReadAll(s), bytes);
    }
    EXPECT_EQ(HeldTemporaryFiles(), held);
}

// Once in its file the stream answers for its position and size itself
// instead of asking the file each time: a change of the file's length
// underneath moves neither, and seeks, a gap and a cut behave as in memory.
TEST(TQLMTemporaryStream, InItsFileKeepsItsOwnPositionAndSize) {
    const auto bytes = Pattern(40, 5);
    TQLMTemporaryStream s(16);
    WriteBufferExact(bytes.data(), 40, s, 1);
    ASSERT_FALSE(s.InMemory());
    const int file = s.File()->Handle();
    ASSERT_EQ(ftruncate(file, 100), 0);
    EXPECT_EQ(s.GetSize(), 40);
    EXPECT_EQ(s.Position(), 40);
    ASSERT_EQ(ftruncate(file, 40), 0);

    EXPECT_EQ(s.Seek(-1, TQLMSeekOrigin::Beginning), -1);
    EXPECT_EQ(s.Position(), 40);
    EXPECT_EQ(s.Seek(-10, TQLMSeekOrigin::End), 30);
    uint8_t tail[10];
    ReadBufferExact(tail, 10, s, 1);
    EXPECT_EQ(std::memcmp(tail, bytes.data() + 30, 10), 0);
    EXPECT_EQ(s.Read(tail, 1), 0);

    EXPECT_EQ(s.Seek(5, TQLMSeekOrigin::Current), 45);
    WriteBufferExact(bytes.data(), 3, s, 1);
    EXPECT_EQ(s.GetSize(), 48);
    EXPECT_EQ(TemporaryFileBytes(*s.File()).size(), 48u);
    s.SetSize(20);
    EXPECT_EQ(s.Position(), 20);
    EXPECT_EQ(ReadAll(s), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
}

// The ways a large temporary stream is run: shortcuts on, off, and on under
// a byte limit of the memory manager (which keeps its bytes out of a memory
// file).
struct TLargeStreamCase {
    bool on;
    int32_t byteLimit;
};

std::vector<TLargeStreamCase> LargeStreamCases() {
    return {{true, 0}, {false, 0}, {true, std::numeric_limits<int32_t>::max()}};
}

// Under a larger limit, a stream past a megabyte moves into a memory file
// (where the system gives one, the switch is on and the memory manager has
// no byte limit to keep), which keeps its bytes and position, and spills
// from there into a disk file past its limit.
TEST(TQLMTemporaryStream, MovesIntoAMemoryFileBeforeItSpills) {
    constexpr int32_t kFrom = TQLMTemporaryStream::kMemoryFileFrom;
    const bool files = TQLMMemoryFileStream::Create() != nullptr;
    const auto bytes = Pattern(kFrom + 300000, 6);
    for (const TLargeStreamCase c : LargeStreamCases()) {
        QLMShortcuts::TScope scope(c.on);
        const TByteLimit limit(c.byteLimit);
        const bool on = c.on && c.byteLimit == 0;
        TQLMTemporaryStream s(kFrom + 200000);
        WriteBufferExact(bytes.data(), kFrom, s, 1);
        EXPECT_FALSE(s.InMemoryFile());
        WriteBufferExact(bytes.data() + kFrom, 100000, s, 1);
        EXPECT_TRUE(s.InMemory());
        EXPECT_EQ(s.InMemoryFile(), on && files) << on;
        EXPECT_EQ(s.Position(), kFrom + 100000);
        const uint8_t* at = s.Span(kFrom + 10, 8);
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(std::equal(at, at + 8, bytes.begin() + kFrom + 10));
        WriteBufferExact(bytes.data() + kFrom + 100000, 200000, s, 1);
        EXPECT_FALSE(s.InMemory());
        EXPECT_NE(s.File(), nullptr);
        EXPECT_EQ(ReadAll(s), bytes) << on;
    }
}

// Under a larger limit the spilled stream reads and writes its file through
// windows (with the switch on), from memory or from a memory file: it keeps
// its bytes and position across the spill, serves spans from its file,
// refuses a position before the start as the plain file does, cuts and
// grows as before, and its file goes with it.
TEST(TQLMTemporaryStream, SpillsIntoWindowsUnderALargerLimit) {
    constexpr int32_t kFrom = TQLMTemporaryStream::kMemoryFileFrom;
    constexpr int32_t kLimit = kFrom + 200000;
    const auto bytes = Pattern(kLimit + 300000, 8);
    for (const TLargeStreamCase c : LargeStreamCases()) {
        QLMShortcuts::TScope scope(c.on);
        const TByteLimit limit(c.byteLimit);
        const int held = HeldTemporaryFiles();
        {
            TQLMTemporaryStream s(kLimit);
            WriteBufferExact(bytes.data(), kLimit - 10, s, 1);
            s.SetPosition(1000);
            WriteBufferExact(bytes.data() + 1000, 20, s, 1);
            // Spills at the end while the position stands elsewhere.
            s.SetPosition(kLimit - 10);
            WriteBufferExact(bytes.data() + kLimit - 10, 300010, s, 1);
            ASSERT_FALSE(s.InMemory());
            EXPECT_EQ(s.InSpillWindows(), c.on) << c.on;
            ASSERT_NE(s.File(), nullptr);
            EXPECT_TRUE(IsNamelessTemporaryFile(*s.File()));
            EXPECT_EQ(s.Position(), kLimit + 300000);
            EXPECT_EQ(s.GetSize(), kLimit + 300000);
            const uint8_t* at = s.Span(kLimit + 5, 8);
            EXPECT_EQ(at != nullptr, c.on);
            if (at != nullptr) {
                EXPECT_TRUE(std::equal(at, at + 8, bytes.begin() + kLimit + 5));
            }
            EXPECT_EQ(s.Seek(-1, TQLMSeekOrigin::Beginning), -1);
            EXPECT_EQ(s.Position(), kLimit + 300000);
            EXPECT_EQ(ReadAll(s), bytes) << c.on;

            s.SetSize(kFrom);
            EXPECT_EQ(s.Position(), kFrom);
            EXPECT_EQ(s.Seek(3, TQLMSeekOrigin::End), kFrom + 3);
            WriteBufferExact("abc", 3, s, 1);
            EXPECT_EQ(s.GetSize(), kFrom + 6);
            std::vector<uint8_t> tail(6);
            s.SetPosition(kFrom - 3);
            ReadBufferExact(tail.data(), 3, s, 1);
            s.SetPosition(kFrom + 3);
            ReadBufferExact(tail.data() + 3, 3, s, 1);
            EXPECT_EQ(tail, (std::vector<uint8_t>{bytes[kFrom - 3], bytes[kFrom - 2],
                                                  bytes[kFrom - 1], 'a', 'b', 'c'}));
        }
        EXPECT_EQ(HeldTemporaryFiles(), held);
    }
}

TEST(TQLMTemporaryStream, NamesAreUnique) {
    std::string a = GetTemporaryFileName();
    std::string b = GetTemporaryFileName();
    EXPECT_NE(a, b);
    EXPECT_TRUE(FileExists(a));
    EXPECT_TRUE(DeleteTemporaryFile(a));
    EXPECT_TRUE(DeleteTemporaryFile(b));
    EXPECT_FALSE(FileExists(a));
}

TEST(TQLMFileStream, CreateOpenShareAndCut) {
    TScratchFolder folder;
    std::string name = folder.File("data.bin");
    try {
        TQLMFileStream missing(name, fmOpenRead);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot open file. FileName = " + name + ", Mode = 0 - Native error: 10105");
    }
    {
        TQLMFileStream f(name, TQLMFileStream::kCreateMode);
        WriteBufferExact("0123456789", 10, f, 1);
        f.SetSize(4);
        EXPECT_EQ(f.Position(), 4);
        EXPECT_EQ(f.GetSize(), 4);
    }
    TQLMFileStream reader(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ReadAll(reader), (std::vector<uint8_t>{'0', '1', '2', '3'}));
    EXPECT_THROW(TQLMFileStream(name, fmOpenReadWrite | fmShareExclusive), EQLMException);
    try {
        TQLMFileStream(folder.File("no/such/folder"), TQLMFileStream::kCreateMode);
        FAIL();
    } catch (const EQLMException& e) {
        EXPECT_EQ(e.NativeError(), 10104);
    }
}

} // namespace
