#pragma once

#include "dbengine/storage/TQLMPage.h"

#include <cstdint>

// Base of typed views of a page (such as the B-tree page): it looks at one
// page that it does not own.
class TQLMPageController {
public:
    explicit TQLMPageController(TQLMPage* page) : page_(page) {}
    virtual ~TQLMPageController() = default;

    void SetPageNo(int32_t pageNo) { page_->PageNo = pageNo; }
    int32_t GetPageNo() const { return page_->PageNo; }
    int32_t GetPageSize() const { return page_->GetPageSize(); }
    uint8_t* GetBuffer() const { return page_->GetBuffer(); }
    void SetDirty(bool dirty) { page_->Dirty = dirty; }
    void Resize(int32_t size) { page_->Resize(size); }
    TQLMPage* Page() const noexcept { return page_; }

private:
    TQLMPage* page_;
};
