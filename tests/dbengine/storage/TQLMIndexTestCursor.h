#pragma once

#include "tests/dbengine/storage/support/TQLMUnusedCursor.h"

// A cursor for index tests: the members the indexes read (session, record
// ID, record buffers); every operation is unused.
class TQLMIndexTestCursor : public TQLMUnusedCursor {};
