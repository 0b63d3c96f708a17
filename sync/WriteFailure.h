#pragma once

#include "dbengine/access/TQLMDataSet.h"
#include "dbengine/base/TQLMCursor.h"
#include "sync/ErrorText.h"

#include <exception>
#include <string>

// Why a write of a row of `table` failed, as `error` says it and, where the
// storage beneath failed it, with that failure (ErrorText both): a dataset
// reports a failed delete as "Error deleting record" alone, which hides a
// sync the medium refused.
inline std::string WriteFailure(const std::exception& error, const TQLMDataSet& table) {
    std::string why = ErrorText(error);
    const TQLMCursor* cursor = table.Handle();
    if (cursor == nullptr || !cursor->LastStorageFailure)
        return why;
    try {
        std::rethrow_exception(cursor->LastStorageFailure);
    } catch (const std::exception& storage) {
        const std::string told = ErrorText(storage);
        if (why.find(told) == std::string::npos && why.find(storage.what()) == std::string::npos)
            why += ": " + told;
    } catch (...) {
        // Nothing more to tell.
    }
    return why;
}
