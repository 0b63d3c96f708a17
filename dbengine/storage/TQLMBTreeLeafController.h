#pragma once

#include "dbengine/storage/TQLMBTreePageController.h"

// Tree operations on a leaf page, which holds (key, record ID) pairs.
class TQLMBTreeLeafController : public TQLMBTreePageController {
public:
    using TQLMBTreePageController::TQLMBTreePageController;

    // The pair goes in front of the equal key the search met first.
    void InsertEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                     const TQLMRecordID& recordID) override;
    void InsertGreatestEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                             const TQLMRecordID& recordID) override;
    void InsertEntryBeforeLast(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                               const TQLMRecordID& recordID) override;
    bool DeleteEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                     const TQLMRecordID& recordID) override;
    void FreePages(int32_t sessionID, int32_t depth) override;
    bool FindEntry(int32_t sessionID, const uint8_t* key, TQLMKeyPath& path,
                   const TQLMRecordID& recordID) override;
    bool First(int32_t sessionID, TQLMKeyPath& path) override;
    bool Last(int32_t sessionID, TQLMKeyPath& path) override;
    bool FindForCondition(int32_t sessionID, bool first, TQLMKeyPath& path, uint8_t kind,
                          const uint8_t* key, TQLMRecordID* found) override;
    void GetFirstKey(int32_t sessionID, uint8_t* key, int32_t depth) override;
    void GetLastKey(int32_t sessionID, uint8_t* key, int32_t depth) override;

private:
    // The entry of the pair, looked for at `hint` and just before it first.
    int32_t FindEntryNear(const uint8_t* key, const TQLMRecordID& recordID, int32_t hint) const;
    // TryMerge, but without fetching the siblings when they refused this
    // leaf's entries before and still have too little room for them.
    bool MergeUnlessRefused(int32_t sessionID, TQLMKeyPath& path);
};
