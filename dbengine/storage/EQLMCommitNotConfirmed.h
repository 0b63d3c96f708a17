#pragma once

#include "dbengine/base/QLMNativeErrors.h"
#include "dbengine/storage/EQLMFileError.h"

#include <string>
#include <utility>

// A commit asked to be durable that was made, in the file and in the
// process, but whose durability the medium did not confirm (a failed sync):
// the commit stands, and a power loss may still undo it whole
// (QLMNativeErrors::kCommitNotConfirmed). The file and the cause are kept
// as values beside the message, so that a caller that knows the work can
// say in its own words what holds for it instead of the message's advice.
class EQLMCommitNotConfirmed : public EQLMFileError {
public:
    EQLMCommitNotConfirmed(std::string fileName, std::string cause)
        : EQLMFileError(EQLMException::CreateFmt(QLMNativeErrors::kCommitNotConfirmed,
                                                 QLMNativeErrors::kCommitNotConfirmedText,
                                                 {fileName, cause}),
                        TQLMStorageFailureKind::Sync),
          fileName_(std::move(fileName)), cause_(std::move(cause)) {}

    const std::string& FileName() const noexcept { return fileName_; }
    // Why the medium did not confirm it: the failed sync's error.
    const std::string& Cause() const noexcept { return cause_; }

private:
    std::string fileName_;
    std::string cause_;
};
