#pragma once

#include "core/TLzStream.h"
#include "platform/os/TFileStream.h"

#include <string_view>

// A file as a compressor stream. Failures of the file show as short counts.
class TLzFileStream : public TLzStream {
public:
    // Raises the file stream's open or create errors.
    TLzFileStream(std::string_view fileName, uint32_t mode) : file_(fileName, mode) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Position() const override { return file_.Position(); }
    void SetPosition(int64_t position) override { file_.SetPosition(position); }
    int64_t Size() const override { return file_.Size(); }

private:
    TFileStream file_;
};
