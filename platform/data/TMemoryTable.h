#pragma once

#include "platform/data/TDataSet.h"

#include <cstdint>
#include <vector>

// A dataset kept in memory: the stand-in table for tests of code written
// against the dataset framework, and the reference driver of the core.
// Define FieldDefs() and IndexDefs() while closed; the rows survive Close and
// Open. Indexes sort by their fields (nulls first), honour ixDescending and
// ixCaseInsensitive, and ixPrimary/ixUnique refuse duplicate keys.
class TMemoryTable : public TDataSet {
public:
    explicit TMemoryTable(TComponent* owner);
    ~TMemoryTable() override;

    void EmptyTable();
    void SetReadOnly(bool readOnly) noexcept { readOnly_ = readOnly; }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode) override;
    void InternalGotoBookmark(const TBookmark& bookmark) override;
    bool InternalBookmarkValid(const TBookmark& bookmark) override;
    int InternalGetRecordCount() override;
    int InternalGetRecNo() override;
    void InternalSetRecNo(int recNo) override;
    void InternalPost(TRecordBuffer& buffer, bool inserting) override;
    void InternalDelete() override;
    bool InternalCanModify() const override { return !readOnly_; }
    void InternalSwitchIndex(const TIndexDef* index) override;
    bool InternalGotoKey(const std::vector<TVariant>& key, bool nearest) override;
    void InternalSetRange(const std::vector<TVariant>* low,
                          const std::vector<TVariant>* high) override;
    void InternalCancelRange() override;

private:
    struct Row {
        uint64_t id;
        std::vector<TVariant> values;
    };
    struct KeyPart {
        int field;
        bool descending;
        bool caseInsensitive;
    };

    std::vector<KeyPart> PartsOf(const TIndexDef& index) const;
    int ComparePrefix(const std::vector<TVariant>& row, const std::vector<KeyPart>& parts,
                      const std::vector<TVariant>& key) const;
    int CompareRows(const Row& a, const Row& b, const std::vector<KeyPart>& parts) const;
    void RebuildView();
    int FindInView(uint64_t id) const;
    void Fill(TRecordBuffer& buffer, const Row& row) const;
    void CheckUnique(const std::vector<TVariant>& values, uint64_t self) const;

    std::vector<Row> rows_;
    uint64_t nextId_ = 1;
    std::vector<size_t> view_; // positions into rows_, in order, within the range
    std::vector<KeyPart> order_;
    std::vector<TVariant> low_, high_;
    bool hasLow_ = false, hasHigh_ = false;
    long cursor_ = -1; // -1 before the first; view_.size() after the last
    bool open_ = false;
    bool readOnly_ = false;
};
