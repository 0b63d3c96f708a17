/*
 * Keeps one process-wide opener function, set by registration, that OpenTableCursor calls to make
 * each table cursor.
 */
#include "dbengine/storage/QLMTableCursorOpener.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMCursor.h"

#include <atomic>

namespace {

std::atomic<TQLMTableCursorOpener> registeredOpener{nullptr};

} // namespace

void RegisterTableCursorOpener(TQLMTableCursorOpener opener) noexcept {
    registeredOpener.store(opener);
}

std::unique_ptr<TQLMCursor> OpenTableCursor(const TQLMTableCursorRequest& request) {
    // Loading once means a concurrent unregister cannot null the pointer between the check and the
    // call.
    const TQLMTableCursorOpener opener = registeredOpener.load();
    if (opener == nullptr)
        throw EQLMException(11600, "Error - table cursors are not registered");
    return opener(request);
}
