#include "dbengine/storage/QLMStorageFailure.h"

#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/storage/EQLMFileError.h"
#include "platform/os/EOSError.h"

#include <cstdint>

bool IsStorageFailure(const std::exception& error) noexcept {
    if (dynamic_cast<const EQLMFileError*>(&error) != nullptr ||
        dynamic_cast<const EOSError*>(&error) != nullptr)
        return true;
    const auto* engine = dynamic_cast<const EQLMException*>(&error);
    if (engine == nullptr)
        return false;
    // A file refused until reopened after a failed commit, and a commit whose
    // durability the medium did not confirm, are failures of the storage too.
    const int32_t code = engine->NativeError();
    return code == QLMNativeErrors::kJournalFailed ||
           code == QLMNativeErrors::kFailedCommitNotUndone ||
           code == QLMNativeErrors::kCommitNotConfirmed;
}

bool IsStorageFailure(const std::exception_ptr& failure) noexcept {
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return IsStorageFailure(e);
    } catch (...) {
        return false;
    }
}
