#pragma once

#include "tools/gpssim/TSimDialect.h"

#include <memory>
#include <string>
#include <vector>

// The dialects the simulator can speak, by name ("nmea", ...). Raises
// std::invalid_argument for an unknown name.
std::unique_ptr<TSimDialect> MakeSimDialect(const std::string& name);
std::vector<std::string> SimDialectNames();
