#pragma once

#include "dbengine/base/EQLMException.h"
#include "dbengine/storage/QLMStorageFailure.h"

#include <utility>

// An engine error for a database file whose own structure does not read: its
// system directory, its list of sessions or its list of tables (a page of
// another kind, or zeros, where their chains lead). Same code and message as
// the error met; the class tells callers that the file holds no database
// that can be opened, as opposed to one that is busy, locked or on storage
// that fails (IsStorageFailure).
class EQLMDamagedFile : public EQLMException {
public:
    explicit EQLMDamagedFile(EQLMException error) : EQLMException(std::move(error)) {}

    // Runs `read`, a read of the file's own structure; an engine error it
    // raises comes out as an EQLMDamagedFile, unless the storage failed.
    template <typename TRead>
    static void Reading(TRead read) {
        try {
            read();
        } catch (const EQLMDamagedFile&) {
            throw;
        } catch (const EQLMException& e) {
            if (IsStorageFailure(e))
                throw;
            throw EQLMDamagedFile(e);
        }
    }
};
