/*
 * Builds the view of one table map page, rejecting a page of any other type with 10503, and writes
 * an entry's 2-bit kind in place without touching its neighbours.
 */
#include "dbengine/storage/TQLMTableMapPage.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConstants.h"

TQLMTableMapPage::TQLMTableMapPage(TQLMPageManager& manager, TQLMPage* page, uint16_t kindsOffset,
                                   const std::string& tableName)
    : hold_(manager, page), data_(page->GetData()), kindsOffset_(kindsOffset) {
    if (page->PageType() != PageTypeIDTablePFS)
        throw EQLMException::CreateFmt(
            10503, "Error - invalid page type = %d, table name = '%s', pageNo = %d",
            {page->PageType(), tableName, page->PageNo});
}

TQLMTableMapPage::TQLMTableMapPage(TQLMPageHold&& hold, uint16_t kindsOffset)
    : hold_(std::move(hold)), data_(hold_->GetData()), kindsOffset_(kindsOffset) {}

void TQLMTableMapPage::SetKind(int32_t k, uint8_t kind) {
    uint8_t& bits = data_[kindsOffset_ + k / 4];
    // Four kinds share one byte, and entry k sits at bits 2*(k%4). For example, k=6 is in byte
    // kindsOffset_+1 at bits 4–5, and only those two bits change.
    const int shift = 2 * (k % 4);
    bits = static_cast<uint8_t>((bits & ~(3 << shift)) | ((kind & 3) << shift));
}
