/*
 * Each parameter lives in its own allocation, so references from Add and FindParam stay valid
 * while the list grows, until Clear.
 */
#include "dbengine/base/TQLMSQLParams.h"

#include "dbengine/base/TQLMCollation.h"

TQLMSQLParam& TQLMSQLParams::Add() {
    items_.push_back(std::make_unique<TQLMSQLParam>());
    return *items_.back();
}

TQLMSQLParam* TQLMSQLParams::FindParam(std::string_view name) const {
    for (const auto& item : items_)
        if (TQLMCollation::SameUpperCase(item->Name(), name))
            return item.get();
    return nullptr;
}
