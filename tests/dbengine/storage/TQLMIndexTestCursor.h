#pragma once

#include "tests/dbengine/base/TQLMUnusedCursor.h"

// A cursor for index tests: the members the indexes read (session, record
// ID, record buffers); every operation is unused.
class TQLMIndexTestCursor : public TQLMUnusedCursor {};
