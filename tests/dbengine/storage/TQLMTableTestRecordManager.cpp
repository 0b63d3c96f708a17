/*
 * Keeps a test table's rows as byte copies in a map keyed by TestRowOrder of their record IDs, so
 * iteration follows record-ID order. Record numbers are 1-based positions in that order.
 */
#include "TQLMTableTestRecordManager.h"

#include <cstring>
#include <iterator>

void TQLMTableTestRecordManager::EmptyTable(int32_t) {
    // next_ is kept, so IDs handed out after emptying continue from the old ones.
    rows.clear();
    RecordCount = 0;
}

bool TQLMTableTestRecordManager::InsertRecord(void* recordBuffer, TQLMRecordID& recordID, int32_t) {
    const uint64_t n = next_++;
    // Five rows per page: the eighth insert (n = 7) gets page 1, item 2. IDs are never reused
    // after a delete.
    recordID = {static_cast<int32_t>(n / 5), static_cast<uint16_t>(n % 5)};
    const auto* bytes = static_cast<const uint8_t*>(recordBuffer);
    rows[TestRowOrder(recordID)] = std::vector<uint8_t>(bytes, bytes + RecordBufferSize);
    RecordCount = static_cast<int64_t>(rows.size());
    return true;
}

bool TQLMTableTestRecordManager::UpdateRecord(void* recordBuffer, const TQLMRecordID& recordID,
                                              int32_t) {
    auto found = rows.find(TestRowOrder(recordID));
    if (found == rows.end())
        return false;
    // Copies as many bytes as the stored row holds, which is the RecordBufferSize it was inserted
    // with. An unknown ID gives false.
    std::memcpy(found->second.data(), recordBuffer, found->second.size());
    return true;
}

bool TQLMTableTestRecordManager::DeleteRecord(const TQLMRecordID& recordID, int32_t) {
    const bool erased = rows.erase(TestRowOrder(recordID)) > 0;
    RecordCount = static_cast<int64_t>(rows.size());
    return erased;
}

bool TQLMTableTestRecordManager::RecordExists(const TQLMRecordID& recordID, int32_t) {
    return rows.count(TestRowOrder(recordID)) > 0;
}

void TQLMTableTestRecordManager::Navigate(TQLMNavigationRequest& request) {
    if (NavigateTestRows(rows, request))
        ++reads;
}

int64_t TQLMTableTestRecordManager::GetRecNo(const TQLMRecordID& recordID, int32_t) {
    auto found = rows.find(TestRowOrder(recordID));
    if (found == rows.end())
        return -1;
    // A linear walk. With IDs 0, 1 and 3 left after deleting ID 2, ID 3 is record 3.
    return std::distance(rows.begin(), found) + 1;
}

TQLMRecordID TQLMTableTestRecordManager::IDAt(int64_t recNo) const {
    if (recNo < 1 || recNo > static_cast<int64_t>(rows.size()))
        return {};
    return TestRowID(std::next(rows.begin(), recNo - 1)->first);
}
