/*
 * Keeps an ordered list of owned advanced field definitions, with name lookups that ignore case;
 * Find and Delete both go through IndexOf.
 */
#include "dbengine/access/TQLMAdvFieldDefs.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMCollation.h"

TQLMAdvFieldDef* TQLMAdvFieldDefs::Add() {
    items_.push_back(std::make_unique<TQLMAdvFieldDef>());
    return items_.back().get();
}

TQLMAdvFieldDef* TQLMAdvFieldDefs::GetItem(int32_t index) const {
    // at throws std::out_of_range for an index outside the list.
    return items_.at(index).get();
}

int32_t TQLMAdvFieldDefs::IndexOf(const std::string& name) const {
    // Both sides are upper-cased by the collation, so "id" finds "ID"; with duplicate names the
    // first one wins.
    const std::string wanted = TQLMCollation::UpperCase(name);
    for (size_t i = 0; i < items_.size(); ++i)
        if (TQLMCollation::UpperCase(items_[i]->Name) == wanted)
            return static_cast<int32_t>(i);
    return -1;
}

TQLMAdvFieldDef* TQLMAdvFieldDefs::Find(const std::string& name) const {
    const int32_t index = IndexOf(name);
    return index < 0 ? nullptr : items_[index].get();
}

void TQLMAdvFieldDefs::Delete(const std::string& name) {
    const int32_t index = IndexOf(name);
    if (index < 0)
        throw EQLMException::CreateFmt(30349, "Field '%s' not found", {name});
    // Later definitions shift down by one, so pointers to them stay valid but indexes taken
    // earlier go stale.
    items_.erase(items_.begin() + index);
}

void TQLMAdvFieldDefs::Assign(const TQLMAdvFieldDefs& source) {
    if (&source == this)
        return;
    Clear();
    // Each copy is a new definition owned here, and the source keeps its own.
    for (const auto& item : source.items_)
        Add()->Assign(*item);
}

bool TQLMAdvFieldDefs::HasStringFields() const {
    for (const auto& item : items_)
        if (item->AdvancedType == aftString || item->AdvancedType == aftWideString)
            return true;
    return false;
}
