#include "dbengine/storage/QLMStorageFailure.h"

#include "dbengine/storage/EQLMFileError.h"
#include "platform/os/EOSError.h"

#include <cstdint>

namespace {

// The journal's own file errors, and the refusal of a file whose failed
// commit could not be undone until it is opened again.
constexpr int32_t kJournalFailed = 11631;
constexpr int32_t kFailedCommitNotUndone = 11640;

} // namespace

bool IsStorageFailure(const std::exception& error) noexcept {
    if (dynamic_cast<const EQLMFileError*>(&error) != nullptr ||
        dynamic_cast<const EOSError*>(&error) != nullptr)
        return true;
    const auto* engine = dynamic_cast<const EQLMException*>(&error);
    return engine != nullptr && (engine->NativeError() == kJournalFailed ||
                                 engine->NativeError() == kFailedCommitNotUndone);
}
