#pragma once

#include "dbengine/base/TQLMFileStream.h"
#include "dbengine/base/TQLMMemoryStream.h"

#include <memory>
#include <string>

// A stream that stays in memory until a write would make it larger than the
// spill limit (1 MB), then moves itself into a "QLM" temporary file for the
// rest of its life. The file is deleted when the stream goes.
class TQLMTemporaryStream : public TQLMStream {
public:
    static constexpr int32_t kSpillLimit = 1048576;

    TQLMTemporaryStream();
    ~TQLMTemporaryStream() override;

    int64_t GetSize() override { return Current().GetSize(); }
    void SetSize(int64_t size) override { Current().SetSize(size); }
    int32_t Read(void* buffer, int32_t count) override { return Current().Read(buffer, count); }
    // Spills first when size + count exceeds the limit; a file that cannot be
    // created raises 10104 and the stream stays in memory with its data.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override {
        return Current().Seek(offset, origin);
    }

    bool InMemory() const noexcept { return memory_ != nullptr; }
    // The temporary file's name once spilled; empty before.
    const std::string& FileName() const noexcept { return fileName_; }

private:
    TQLMStream& Current() { return memory_ ? static_cast<TQLMStream&>(*memory_) : *file_; }
    void Spill();

    std::unique_ptr<TQLMMemoryStream> memory_;
    std::unique_ptr<TQLMFileStream> file_;
    std::string fileName_;
};
