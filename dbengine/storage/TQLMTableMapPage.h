#pragma once

#include "dbengine/storage/QLMBytes.h"
#include "dbengine/storage/TQLMPageHold.h"
#include "dbengine/storage/TQLMTablePageMapsManager.h"

#include <cstdint>
#include <string>

// One map page of a table's page map in use (layout in
// TQLMTablePageMapsManager), with access to its entries; released when it
// goes.
class TQLMTableMapPage {
public:
    // A page that is no map page (a damaged map file) raises 10503.
    TQLMTableMapPage(TQLMPageManager& manager, TQLMPage* page, uint16_t kindsOffset,
                     const std::string& tableName);
    // The map page `hold` keeps, checked as one when it was fetched.
    TQLMTableMapPage(TQLMPageHold&& hold, uint16_t kindsOffset);
    // Hands the page on, still in use; this view holds nothing then.
    TQLMPageHold TakeHold() noexcept { return std::move(hold_); }

    uint16_t Value(int32_t k) const { return GetLE<uint16_t>(data_ + 2 * k); }
    void SetValue(int32_t k, uint16_t value) { PutLE<uint16_t>(data_ + 2 * k, value); }
    uint8_t Kind(int32_t k) const { return (data_[kindsOffset_ + k / 4] >> (2 * (k % 4))) & 3; }
    void SetKind(int32_t k, uint8_t kind);
    bool IsRecordPage(int32_t k) const {
        return Value(k) != TQLMTablePageMapsManager::kNoPage && Kind(k) == tpkRecords;
    }
    void MarkDirty() { hold_->Dirty = true; }
    const TQLMPage& Page() const { return *hold_.Get(); }
    const uint8_t* Data() const { return data_; }
    void Release() { hold_.Release(); }

private:
    TQLMPageHold hold_;
    uint8_t* data_;
    uint16_t kindsOffset_;
};
