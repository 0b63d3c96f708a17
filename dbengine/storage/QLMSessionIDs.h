#pragma once

#include <cstdint>

// The session number under which the engine does its own work on a database
// (its bookkeeping files, creating the database); the pages it changes are
// committed under this number too.
constexpr int32_t QLMInternalSessionID = -2;
