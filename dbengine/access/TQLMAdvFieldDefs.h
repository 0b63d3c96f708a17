#pragma once

#include "dbengine/access/TQLMAdvFieldDef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The advanced definitions of a dataset's columns, in field order. The list
// owns its items.
class TQLMAdvFieldDefs {
public:
    TQLMAdvFieldDefs() = default;
    TQLMAdvFieldDefs(const TQLMAdvFieldDefs&) = delete;
    TQLMAdvFieldDefs& operator=(const TQLMAdvFieldDefs&) = delete;

    // A new definition with the defaults, appended.
    TQLMAdvFieldDef* Add();
    int32_t GetCount() const noexcept { return static_cast<int32_t>(items_.size()); }
    // An index outside the list is a range error.
    TQLMAdvFieldDef* GetItem(int32_t index) const;
    // The definition whose name equals `name` ignoring case; nullptr when none.
    TQLMAdvFieldDef* Find(const std::string& name) const;
    int32_t IndexOf(const std::string& name) const;
    // Frees the named definition; a missing name raises 30349 and changes nothing.
    void Delete(const std::string& name);
    void Clear() noexcept { items_.clear(); }
    // Clears, then adds a copy of each source definition.
    void Assign(const TQLMAdvFieldDefs& source);
    // Some definition is a variable-length String or WideString column.
    bool HasStringFields() const;

private:
    std::vector<std::unique_ptr<TQLMAdvFieldDef>> items_;
};
