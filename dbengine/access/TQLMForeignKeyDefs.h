#pragma once

#include "dbengine/access/TQLMForeignKeyDef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The foreign keys of a table component. The list owns its items.
class TQLMForeignKeyDefs {
public:
    TQLMForeignKeyDefs() = default;
    TQLMForeignKeyDefs(const TQLMForeignKeyDefs&) = delete;
    TQLMForeignKeyDefs& operator=(const TQLMForeignKeyDefs&) = delete;

    TQLMForeignKeyDef* Add();
    int32_t GetCount() const noexcept { return static_cast<int32_t>(items_.size()); }
    // nullptr for an index outside the list.
    TQLMForeignKeyDef* GetItem(int32_t index) const;
    // Names compare after upper-casing both; -1 / nullptr when none.
    int32_t IndexOf(const std::string& name) const;
    TQLMForeignKeyDef* Find(const std::string& name) const;
    void Clear() noexcept { items_.clear(); }
    // Clears, then adds a copy of each source definition.
    void Assign(const TQLMForeignKeyDefs& source);

private:
    std::vector<std::unique_ptr<TQLMForeignKeyDef>> items_;
};
