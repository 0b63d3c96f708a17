#pragma once

#include <memory>

class TQLMQuery;
class TQLMSQLProcessor;

// The query component (access layer) runs its text through the SQL layer's
// processor, but the SQL layer sits above it. The SQL layer registers how to
// make a processor when the engine starts (RegisterSQLEngine in
// dbengine/sql/TQLMLocalSQLProcessor.h); the query component asks here.
using TQLMSQLProcessorCreator = std::unique_ptr<TQLMSQLProcessor> (*)(TQLMQuery* query);

// Replaces the registered creator; nullptr removes it.
void RegisterSQLProcessorCreator(TQLMSQLProcessorCreator creator) noexcept;
// True when a creator is registered.
bool SQLProcessorAvailable() noexcept;
// A new processor for the query. Raises 11680 "Error - SQL processor is
// switched off by compiler directives" when no SQL layer has registered.
std::unique_ptr<TQLMSQLProcessor> CreateSQLProcessor(TQLMQuery* query);
