#pragma once

#include "dbengine/base/TQLMStream.h"

#include <cstdint>
#include <string_view>

// A stream that reads bytes held elsewhere, in place: they must outlive it.
// It takes no writes (Write returns 0, SetSize changes nothing).
class TQLMSpanStream : public TQLMStream {
public:
    explicit TQLMSpanStream(std::string_view bytes) : bytes_(bytes) {}

    int64_t GetSize() override { return static_cast<int64_t>(bytes_.size()); }
    void SetSize(int64_t /*size*/) override {}
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* /*buffer*/, int32_t /*count*/) override { return 0; }
    int64_t Seek(int64_t offset, TQLMSeekOrigin origin) override;

private:
    std::string_view bytes_;
    int64_t position_ = 0;
};
