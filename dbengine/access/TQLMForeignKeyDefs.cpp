/*
 * Keeps foreign key definitions as owned items in the order they were added. Name lookups go
 * through IndexOf, which scans every item comparing upper-cased names, so with duplicate names the
 * first one added wins.
 */
#include "dbengine/access/TQLMForeignKeyDefs.h"

#include "dbengine/base/TQLMCollation.h"

TQLMForeignKeyDef* TQLMForeignKeyDefs::Add() {
    items_.push_back(std::make_unique<TQLMForeignKeyDef>());
    return items_.back().get();
}

TQLMForeignKeyDef* TQLMForeignKeyDefs::GetItem(int32_t index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return items_[index].get();
}

int32_t TQLMForeignKeyDefs::IndexOf(const std::string& name) const {
    const std::string wanted = TQLMCollation::UpperCase(name);
    for (size_t i = 0; i < items_.size(); ++i)
        if (TQLMCollation::UpperCase(items_[i]->Name) == wanted)
            return static_cast<int32_t>(i);
    return -1;
}

TQLMForeignKeyDef* TQLMForeignKeyDefs::Find(const std::string& name) const {
    return GetItem(IndexOf(name));
}

// The self check must come before Clear, which would otherwise empty the very list being copied
// from.
void TQLMForeignKeyDefs::Assign(const TQLMForeignKeyDefs& source) {
    if (&source == this)
        return;
    Clear();
    for (const auto& item : source.items_)
        Add()->Assign(*item);
}
