/*
 * Sorts an exception into the way the storage under a database failed, or none when it is not a
 * storage failure. The tests run in a fixed order: the engine's file error reports its own kind,
 * an operating-system error is a read or a write by its class, and an engine exception counts only
 * for three native codes. The exception_ptr overloads reach the same test by rethrowing, and
 * IsStorageFailure only asks whether a kind came back.
 */
#include "dbengine/storage/QLMStorageFailure.h"

#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/storage/EQLMFileError.h"
#include "platform/os/EOSError.h"

#include <cstdint>

std::optional<TQLMStorageFailureKind> StorageFailureKind(const std::exception& error) noexcept {
    if (const auto* file = dynamic_cast<const EQLMFileError*>(&error))
        return file->Kind();
    if (const auto* system = dynamic_cast<const EOSError*>(&error)) {
        // The class picks only the fallback kind handed to StorageFailureKindOf along with the
        // system code.
        if (dynamic_cast<const EReadError*>(system) != nullptr)
            return StorageFailureKindOf(system->ErrorCode(), TQLMStorageFailureKind::Read);
        return StorageFailureKindOf(system->ErrorCode(), TQLMStorageFailureKind::Write);
    }
    const auto* engine = dynamic_cast<const EQLMException*>(&error);
    if (engine == nullptr)
        return std::nullopt;
    // A file refused until reopened after a failed commit, and a commit whose
    // durability the medium did not confirm, are failures of the storage too.
    switch (engine->NativeError()) {
    case QLMNativeErrors::kJournalFailed:
    case QLMNativeErrors::kFailedCommitNotUndone:
        return TQLMStorageFailureKind::Write;
    case QLMNativeErrors::kCommitNotConfirmed:
        return TQLMStorageFailureKind::Sync;
    default:
        return std::nullopt;
    }
}

std::optional<TQLMStorageFailureKind>
StorageFailureKind(const std::exception_ptr& failure) noexcept {
    if (!failure)
        return std::nullopt;
    // Rethrowing is the only way to look inside a held exception; anything not derived from
    // std::exception lands in the catch-all, so the noexcept promise holds.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return StorageFailureKind(e);
    } catch (...) {
        return std::nullopt;
    }
}

bool IsStorageFailure(const std::exception& error) noexcept {
    return StorageFailureKind(error).has_value();
}

bool IsStorageFailure(const std::exception_ptr& failure) noexcept {
    return StorageFailureKind(failure).has_value();
}
