#pragma once

#include "dbengine/base/EQLMException.h"

// Whether the engine's allocator refused memory: 30004 over the byte limit,
// 30015 no memory to be had, 30014 a block that could not grow. A step that
// reports its other failures under a code of its own lets these pass as they
// are, so that the statement reports the memory it was refused.
inline bool IsMemoryRefusal(const EQLMException& error) noexcept {
    const int32_t code = error.NativeError();
    return code == 30004 || code == 30014 || code == 30015;
}
