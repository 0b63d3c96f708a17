#include "platform/rtl/Exception.h"

// Exception is header-only today; this unit keeps the library non-empty and
// gives the class a home for out-of-line helpers.
