#pragma once

#include <cstdint>
#include <string_view>

// Native error codes that more than one place of the engine raises, tells
// apart or documents, with their texts. The codes are part of the engine's
// external interface (see EQLMException): each names one condition only.
namespace QLMNativeErrors {

// A commit failed and its journal could not be played back: the open
// refuses every page, stamp and commit until the file is opened again,
// which undoes the commit. (file name, cause)
inline constexpr int32_t kFailedCommitNotUndone = 11640;
inline constexpr const char* kFailedCommitNotUndoneText =
    "Error - a failed commit of database file %s could not be undone (%s). The file must be "
    "opened again, which undoes it";

// A commit asked to be durable was made, in the file and in the process,
// but the medium failed the sync that makes it survive a power loss: a power
// loss may still undo it (whole), nothing else. What to do: see to the
// medium, and not do the work again, which may apply it twice. The text
// ends with advice for any work (kCommitNotConfirmedAdvice), which a
// caller that knows the work may replace. (file name, cause)
inline constexpr int32_t kCommitNotConfirmed = 11641;
inline constexpr const char* kCommitNotConfirmedText =
    "Error - the commit to database file %s was made, but its durability is not confirmed (%s): "
    "a power loss may still undo it. The storage medium failed a sync: check it or replace it. "
    "The changes are in and need not be made again";
inline constexpr const char* kCommitNotConfirmedAdvice =
    "The changes are in and need not be made again";
static_assert(std::string_view(kCommitNotConfirmedText).ends_with(kCommitNotConfirmedAdvice));

// The rollback journal's own file could not be read, written or synced.
// (database file name, cause)
inline constexpr int32_t kJournalFailed = 11631;
inline constexpr const char* kJournalFailedText =
    "Error in the rollback journal of database file '%s' - %s";

// A read-only open found a commit left half done (its journal complete).
// (file name)
inline constexpr int32_t kUnfinishedCommitReadOnly = 11628;
inline constexpr const char* kUnfinishedCommitReadOnlyText =
    "Database file %s was left in the middle of a commit and cannot be repaired while it is "
    "opened read-only: open it once for writing, which undoes the unfinished commit";

// A statement stopped from outside before its end (TQLMInterrupt).
inline constexpr int32_t kStatementInterrupted = 11642;
inline constexpr const char* kStatementInterruptedText = "Statement interrupted";

} // namespace QLMNativeErrors
