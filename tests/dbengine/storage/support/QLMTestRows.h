#pragma once

#include "dbengine/base/TQLMRecordID.h"
#include "dbengine/storage/TQLMNavigationRequest.h"

#include <cstdint>
#include <map>
#include <vector>

// Rows of a test table kept in memory, keyed by their record IDs' order
// (page number, then item), as the test tables and record managers keep
// them.
using TQLMTestRows = std::map<uint64_t, std::vector<uint8_t>>;

uint64_t TestRowOrder(const TQLMRecordID& id);
TQLMRecordID TestRowID(uint64_t order);

// Answers the request as a record manager does: the row it reaches, copied
// into the request's buffer, or EOF, BOF or not applicable. Whether it
// reached one.
bool NavigateTestRows(const TQLMTestRows& rows, TQLMNavigationRequest& request);
