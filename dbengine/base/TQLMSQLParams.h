#pragma once

#include "dbengine/base/TQLMSQLParam.h"

#include <memory>
#include <string_view>
#include <vector>

// The parameters of one SQL run, in order; the list owns them. It is filled
// before a lexer reads the statements and outlives that lexer.
class TQLMSQLParams {
public:
    int GetCount() const noexcept { return static_cast<int>(items_.size()); }
    // The parameter at `index` (0-based); the index must lie in range.
    TQLMSQLParam& GetItem(int index) const { return *items_.at(index); }

    // Appends a parameter with an empty name and a null value of no type.
    TQLMSQLParam& Add();
    void Clear() { items_.clear(); }
    // The first parameter whose name equals `name` ignoring case; nullptr when none.
    TQLMSQLParam* FindParam(std::string_view name) const;

private:
    std::vector<std::unique_ptr<TQLMSQLParam>> items_;
};
