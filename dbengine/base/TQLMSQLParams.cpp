#include "dbengine/base/TQLMSQLParams.h"

#include "dbengine/base/TQLMCollation.h"

TQLMSQLParam& TQLMSQLParams::Add() {
    items_.push_back(std::make_unique<TQLMSQLParam>());
    return *items_.back();
}

TQLMSQLParam* TQLMSQLParams::FindParam(std::string_view name) const {
    const std::string wanted = TQLMCollation::UpperCase(name);
    for (const auto& item : items_)
        if (TQLMCollation::UpperCase(item->Name()) == wanted)
            return item.get();
    return nullptr;
}
