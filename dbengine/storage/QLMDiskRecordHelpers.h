#pragma once

// Helpers that the disk record manager's source files share.
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/storage/TQLMItemHeader.h"
#include "dbengine/storage/TQLMPage.h"
#include "dbengine/storage/TQLMPageHold.h"

#include <cstdint>
#include <optional>

inline constexpr int32_t kItemHeaderSize = sizeof(TQLMItemHeader);

inline void MarkTablePage(TQLMPage& page, int16_t type, int32_t tableID) {
    page.SetPageType(type);
    page.SetNextPageNo(-1);
    page.SetOwner(tableID);
}

// Gives the held page back and holds `next` instead (which is given back
// too when the first release fails).
inline void HoldNext(std::optional<TQLMPageHold>& hold, TQLMPageManager& manager, TQLMPage* next) {
    try {
        hold->Release();
    } catch (...) {
        TQLMPageHold quiet(manager, next);
        throw;
    }
    hold.emplace(manager, next);
}

inline bool IsOutOfRow(const TQLMFieldDef& field) {
    return IsBLOBBaseFieldType(field.DataType) || IsVarStringBaseFieldType(field.DataType);
}
