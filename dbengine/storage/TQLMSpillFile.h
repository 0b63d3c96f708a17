#pragma once

#include "platform/os/TFileStream.h"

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

    // `slots` slots from `slot` on, their bytes one after another.
    void Write(int64_t slot, const void* bytes, int64_t slots = 1);
    void Read(int64_t slot, void* bytes, int64_t slots = 1) const;
    // Gives the space back to the system; every slot may be written anew.
    void Clear();

private:
    TFileStream file_;
    int32_t slotSize_;
};
