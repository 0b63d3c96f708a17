/*
 * Turns an exception into the synchroniser's text. A commit whose durability was not confirmed is
 * found either as the error itself or nested one level inside it; any other error gives its own
 * what() message.
 */
#include "sync/ErrorText.h"

#include "dbengine/storage/EQLMCommitNotConfirmed.h"
#include "platform/rtl/Format.h"

namespace {

std::string Unconfirmed(const EQLMCommitNotConfirmed& commit) {
    return Format("the commit to %s was made, but its durability is not confirmed (%s): a power "
                  "loss may still undo it, since the medium failed a sync (check it or replace "
                  "it). The step fails all the same, and the next run does its work again "
                  "(engine error %d)",
                  commit.FileName(), commit.Cause(), commit.NativeError());
}

} // namespace

std::string ErrorText(const std::exception& error) {
    if (const auto* commit = dynamic_cast<const EQLMCommitNotConfirmed*>(&error))
        return Unconfirmed(*commit);
    // A dataset's error for a row whose write the storage failed carries
    // that failure nested.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    // nested_ptr is null when the nested_exception was made with no exception in flight;
    // rethrowing is the only way to test the nested object's type.
    if (nested != nullptr && nested->nested_ptr()) {
        try {
            std::rethrow_exception(nested->nested_ptr());
        } catch (const EQLMCommitNotConfirmed& commit) {
            return Unconfirmed(commit);
        } catch (...) {
            // Its message says it.
        }
    }
    // Only one level of nesting is looked at: a commit error nested deeper, or any other nested
    // error, gives the outer message.
    return error.what();
}
