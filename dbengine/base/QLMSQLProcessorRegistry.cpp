/*
 * Keeps the single process-wide SQL processor creator in an atomic pointer, so registering and
 * creating may run from different threads without a lock.
 */
#include "dbengine/base/QLMSQLProcessorRegistry.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/TQLMSQLProcessor.h"

#include <atomic>

namespace {

std::atomic<TQLMSQLProcessorCreator> registeredCreator{nullptr};

} // namespace

void RegisterSQLProcessorCreator(TQLMSQLProcessorCreator creator) noexcept {
    registeredCreator.store(creator);
}

bool SQLProcessorAvailable() noexcept {
    return registeredCreator.load() != nullptr;
}

std::unique_ptr<TQLMSQLProcessor> CreateSQLProcessor(TQLMQuery* query) {
    // Loaded once into a local, so a concurrent removal cannot null it between the check and the
    // call.
    const TQLMSQLProcessorCreator creator = registeredCreator.load();
    if (creator == nullptr)
        throw EQLMException(11680, "Error - SQL processor is switched off by compiler directives");
    return creator(query);
}
