#include "TQLMTableTestRecordManager.h"

#include <cstring>
#include <iterator>

uint64_t TQLMTableTestRecordManager::Order(const TQLMRecordID& id) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(id.PageNo)) << 16) | id.PageItemNo;
}

TQLMRecordID TQLMTableTestRecordManager::IDOf(uint64_t order) {
    return {static_cast<int32_t>(order >> 16), static_cast<uint16_t>(order & 0xFFFF)};
}

void TQLMTableTestRecordManager::EmptyTable(int32_t) {
    rows.clear();
    RecordCount = 0;
}

bool TQLMTableTestRecordManager::InsertRecord(void* recordBuffer, TQLMRecordID& recordID, int32_t) {
    const uint64_t n = next_++;
    recordID = {static_cast<int32_t>(n / 5), static_cast<uint16_t>(n % 5)};
    const auto* bytes = static_cast<const uint8_t*>(recordBuffer);
    rows[Order(recordID)] = std::vector<uint8_t>(bytes, bytes + RecordBufferSize);
    RecordCount = static_cast<int64_t>(rows.size());
    return true;
}

bool TQLMTableTestRecordManager::UpdateRecord(void* recordBuffer, const TQLMRecordID& recordID,
                                              int32_t) {
    auto found = rows.find(Order(recordID));
    if (found == rows.end())
        return false;
    std::memcpy(found->second.data(), recordBuffer, found->second.size());
    return true;
}

bool TQLMTableTestRecordManager::DeleteRecord(const TQLMRecordID& recordID, int32_t) {
    const bool erased = rows.erase(Order(recordID)) > 0;
    RecordCount = static_cast<int64_t>(rows.size());
    return erased;
}

bool TQLMTableTestRecordManager::RecordExists(const TQLMRecordID& recordID, int32_t) {
    return rows.count(Order(recordID)) > 0;
}

void TQLMTableTestRecordManager::Navigate(TQLMNavigationRequest& request) {
    auto found = rows.end();
    if (request.Mode == nmCurrent) {
        if (!request.FromStart && !request.FromEnd)
            found = rows.find(Order(request.RecordID));
    } else if (request.Mode == nmNext) {
        if (request.FromStart)
            found = rows.begin();
        else if (!request.FromEnd)
            found = rows.upper_bound(Order(request.RecordID));
        if (found == rows.end()) {
            request.Result = nrEOF;
            return;
        }
    } else {
        auto after = request.FromEnd ? rows.end() : rows.lower_bound(Order(request.RecordID));
        if (request.FromStart || after == rows.begin()) {
            request.Result = nrBOF;
            return;
        }
        found = std::prev(after);
    }
    if (found == rows.end()) {
        request.Result = nrNotApplicable;
        return;
    }
    ++reads;
    request.RecordID = IDOf(found->first);
    std::memcpy(request.RecordBuffer, found->second.data(), found->second.size());
    request.FromStart = 0;
    request.FromEnd = 0;
    request.Result = nrFound;
}

int64_t TQLMTableTestRecordManager::GetRecNo(const TQLMRecordID& recordID, int32_t) {
    auto found = rows.find(Order(recordID));
    if (found == rows.end())
        return -1;
    return std::distance(rows.begin(), found) + 1;
}

TQLMRecordID TQLMTableTestRecordManager::IDAt(int64_t recNo) const {
    if (recNo < 1 || recNo > static_cast<int64_t>(rows.size()))
        return {};
    return IDOf(std::next(rows.begin(), recNo - 1)->first);
}
