#pragma once

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/TQLMCursor.h"

#include <exception>
#include <string>

// Why a write of a row of `table` failed, as `error` says it and, where the
// storage beneath failed it, with that failure: a dataset reports a failed
// delete as "Error deleting record" alone, which hides a sync the medium
// refused.
inline std::string WriteFailure(const std::exception& error, const TQLMDataSet& table) {
    std::string why = error.what();
    const TQLMCursor* cursor = table.Handle();
    if (cursor == nullptr || !cursor->LastStorageFailure)
        return why;
    try {
        std::rethrow_exception(cursor->LastStorageFailure);
    } catch (const std::exception& storage) {
        if (why.find(storage.what()) == std::string::npos)
            why += ": " + std::string(storage.what());
    } catch (...) {
        // Nothing more to tell.
    }
    return why;
}
