// A result row as the texts of its columns (NULL as an empty text), read the
// same way from either side.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

using RowTexts = std::vector<std::string>;
using RowVisitor = std::function<void(const RowTexts&)>;

} // namespace bench
