/*
 * Feeds a file into OutputBuffer in timed chunks of random size. The constructor checks the rates
 * and computes the chunk period, then Start opens the file and arms the first free master-timer
 * slot. Each firing calls FeedChunk, and a TSlotRelease clears the slot's busy flag on every exit
 * path. Stop disarms the slot and frees the file and buffers; the destructor calls it.
 */
#include "devices/TDataPipe.h"

#include "core/TMasterTimer.h"
#include "core/TSkyrowGlobals.h"
#include "platform/rtl/Format.h"

#include <algorithm>

namespace {

// Releases the slot for its next firing however the callback ends.
class TSlotRelease {
public:
    TSlotRelease(TMasterTimer* timer, int slot) : Timer(timer), SlotNumber(slot) {}
    ~TSlotRelease() {
        if (Timer != nullptr && SlotNumber >= 0)
            Timer->SetSlotBusy(SlotNumber, false);
    }
    TSlotRelease(const TSlotRelease&) = delete;
    TSlotRelease& operator=(const TSlotRelease&) = delete;

private:
    TMasterTimer* Timer;
    int SlotNumber;
};

} // namespace

TDataPipe::TDataPipe(int32_t bytesPerSecond, const std::string& fileName, int32_t chunksPerSecond)
    : FFileName(fileName), FBytesPerSecond(bytesPerSecond), FChunkPeriod(0),
      FChunksPerSecond(chunksPerSecond), Random(std::random_device{}()) {
    if (bytesPerSecond < 1 || chunksPerSecond < 1)
        throw EDataPipeError(Format("A data pipe needs at least one byte and one chunk per second "
                                    "(%d bytes, %d chunks)",
                                    bytesPerSecond, chunksPerSecond));
    // For example, 3 chunks per second give 333 ms; more than 1000 chunks per second give 0.
    FChunkPeriod = 1000 / chunksPerSecond;
    OutputBuffer.reserve(OutputCapacity);
    Start();
}

TDataPipe::~TDataPipe() {
    try {
        Stop();
    } catch (...) {
        // The file closes and the buffers go with the object in any case.
    }
}

int32_t TDataPipe::MaxChunk() const {
    // For example, 960 bytes and 10 chunks give 192, so draws run from 0 to 191 and average 95.5,
    // about 960 / 10.
    return 2 * FBytesPerSecond / FChunksPerSecond;
}

void TDataPipe::Start() {
    // Chunk is sized to BytesPerSecond, which is also one of the caps on wanted.
    Chunk.resize(static_cast<size_t>(FBytesPerSecond));
    if (File == nullptr)
        File = std::make_unique<TFileStream>(FFileName, fmOpenRead | fmShareDenyWrite);
    File->SetPosition(0);
    TMasterTimer* timer = Globals().MasterTimer;
    // An armed pipe keeps its slot; calling Start again only reopens and rewinds the file.
    if (timer == nullptr || FSlot >= 0)
        return;
    for (int slot = FirstSlot; slot <= LastSlot; ++slot) {
        if (timer->GetSlotEnabled(slot))
            continue;
        FSlot = slot;
        timer->SetSlotInterval(slot, FChunkPeriod);
        // The callback captures this; Stop removes it before the object goes away.
        timer->SetSlotCallback(slot, [this] { FeedChunk(); });
        timer->StartSlot(slot);
        return;
    }
    // All four pipeline slots are taken: this pipe stays silent.
}

void TDataPipe::Stop() {
    TMasterTimer* timer = Globals().MasterTimer;
    if (timer != nullptr && FSlot >= 0) {
        timer->SetSlotEnabled(FSlot, false);
        timer->SetSlotCallback(FSlot, nullptr);
    }
    FSlot = -1;
    Chunk.clear();
    Chunk.shrink_to_fit();
    OutputBuffer.clear();
    File.reset();
}

void TDataPipe::FeedChunk() {
    // Built first, so the slot is released on each return below.
    TSlotRelease release(Globals().MasterTimer, FSlot);
    if (File == nullptr || OutputBuffer.size() > FullMark)
        return;
    const int32_t drawn =
        MaxChunk() > 0 ? std::uniform_int_distribution<int32_t>(0, MaxChunk() - 1)(Random) : 0;
    // For example, a buffer holding 990 characters leaves room for 33.
    const auto room = static_cast<int32_t>(OutputCapacity - OutputBuffer.size());
    const int32_t wanted = std::min({drawn, FBytesPerSecond, room});
    if (wanted <= 0)
        return;
    const auto got = static_cast<int32_t>(File->Read(Chunk.data(), wanted));
    // A short read means the end of the file: the bytes read are still copied, and the next firing
    // starts from the beginning.
    if (got < wanted)
        File->SetPosition(0); // the file plays in a loop
    // A NUL byte would end the text for the consumer: it is left out.
    std::copy_if(Chunk.begin(), Chunk.begin() + got, std::back_inserter(OutputBuffer),
                 [](char c) { return c != '\0'; });
}
