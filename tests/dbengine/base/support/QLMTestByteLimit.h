#pragma once

#include "dbengine/base/TQLMMemoryManager.h"

#include <cstdint>

// The memory manager's byte limit for a scope; none again after it.
class TByteLimit {
public:
    explicit TByteLimit(int32_t limit) { MemoryManager().SetByteLimit(limit); }
    ~TByteLimit() { MemoryManager().SetByteLimit(0); }
    TByteLimit(const TByteLimit&) = delete;
    TByteLimit& operator=(const TByteLimit&) = delete;
};
