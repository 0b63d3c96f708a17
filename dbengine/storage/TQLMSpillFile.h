#pragma once

#include <cstdint>

// A nameless temporary file of fixed-size slots that holds changed pages a
// large transaction cannot keep in memory. It lives in the system's
// temporary folder, is readable by its owner only, and is gone with the
// object (or with the process). Failures raise EOSError.
class TQLMSpillFile {
public:
    explicit TQLMSpillFile(int32_t slotSize);
    ~TQLMSpillFile();
    TQLMSpillFile(const TQLMSpillFile&) = delete;
    TQLMSpillFile& operator=(const TQLMSpillFile&) = delete;

    void Write(int64_t slot, const void* bytes);
    void Read(int64_t slot, void* bytes) const;
    // Gives the space back to the system; every slot may be written anew.
    void Clear();

private:
    int fd_ = -1;
    int32_t slotSize_;
};
