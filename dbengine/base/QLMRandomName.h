#pragma once

#include <string>

// The prefix followed by a pseudo-random number from 0 to 2147483646, for
// names of temporary tables, indexes, fields and databases.
std::string MakeRandomName(const std::string& prefix);
