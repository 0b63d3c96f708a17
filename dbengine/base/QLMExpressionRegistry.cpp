/*
 * Holds a single process-wide creator in an atomic pointer, so registration and the lookups of
 * CreateScanExpression need no lock; each lookup reads the pointer once and calls what it read.
 */
#include "dbengine/base/QLMExpressionRegistry.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"

#include <atomic>

namespace {

std::atomic<TQLMExpressionCreator> registeredCreator{nullptr};

} // namespace

void RegisterExpressionCreator(TQLMExpressionCreator creator) noexcept {
    registeredCreator.store(creator);
}

std::unique_ptr<TQLMScanExpression> CreateScanExpression() {
    const TQLMExpressionCreator creator = registeredCreator.load();
    if (creator == nullptr)
        throw EQLMException(11598, "Error - SQL expressions are not registered");
    return creator();
}
