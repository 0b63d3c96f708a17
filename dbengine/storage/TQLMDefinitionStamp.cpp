/*
 * Draws every stamp from one process-wide atomic counter, starting at 1, so no value repeats.
 */
#include "dbengine/storage/TQLMDefinitionStamp.h"

#include <atomic>

uint64_t TQLMDefinitionStamp::Next() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
