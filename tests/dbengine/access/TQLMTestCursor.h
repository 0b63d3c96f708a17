#pragma once

// A cursor over a table held in memory by the test, standing in for the local
// cursor: rows in insertion order under record IDs that never come back, an
// optional index order on the index's first column, a filter text of the form
// NAME=VALUE (or NAME<>VALUE; a VALUE ending in '*' matches as a prefix with
// partial compare), the record-filter callback, Locate, BLOB streams over
// memory and the edit codes of the local cursor (temporary tables refuse
// edits; NOT NULL constraints refuse posts with code -8).

#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMConstraintDefs.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMFieldDefs.h"
#include "dbengine/base/TQLMIndexDefs.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "tests/dbengine/base/TQLMUnusedCursor.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace accesstest {

struct TColumn {
    const char* Name;
    int AdvancedType;
    int32_t Size = 0;
    bool NotNull = false;
};

struct TTestTable {
    struct TRow {
        TQLMRecordID ID;
        std::string Bytes;                    // the record buffer's columns (data size)
        std::map<int32_t, std::string> Blobs; // by table field number
    };

    TTestTable(const std::string& name, const std::vector<TColumn>& columns);
    // An index over the columns (ascending), with its object ID.
    void AddIndex(const std::string& name, const std::vector<std::string>& columns, bool primary);

    std::string Name;
    TQLMFieldDefs Fields;
    TQLMIndexDefs Indexes;
    TQLMConstraintDefs Constraints;
    std::vector<TRow> Rows;
    bool Temporary = false;
    int32_t NextPage = 1;
    // Observations for the tests.
    int Reads = 0;         // GetRecord calls
    int LockedRecords = 0; // edits begun and not ended
    int BitmapResets = 0;
    std::string RefusePost; // a post fails with code -2 and this message when set

    TRow* Find(const TQLMRecordID& id);
};

class TTestCursor : public TQLMUnusedCursor {
public:
    explicit TTestCursor(std::shared_ptr<TTestTable> table);
    ~TTestCursor() override;

    TTestTable& Table() { return *table_; }

    void LoadFieldDefs() override;
    void OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*, const TQLMConstraintDefs*) override;
    void CloseTable() override;
    void InitRecordBuffer(void* buffer, bool applyDefaults) override;

    bool CurrentRecordExists() override;
    int64_t GetRecordCount() override;
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode mode) override;
    void SetRecNo(int64_t recNo) override;
    int64_t GetRecNo() override;
    void BeginInsert() override;
    void BeginEdit() override;
    void CancelRecord(bool wasInserting) override;
    void PostRecord(bool inserting) override;
    void DeleteRecord() override;
    int64_t DeleteAllRecords() override;
    int64_t UpdateAllRecords(const std::vector<std::string>& fieldNames,
                             const std::vector<const TQLMVariant*>& values, bool cascade) override;
    void ResetRecordBitmap() override { ++table_->BitmapResets; }

    void SetProjection(const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& displayNames) override;
    void SetFilter(const std::string& filterText, bool caseInsensitive,
                   bool partialCompare) override;
    void ClearFilter() override { filter_ = {}; }
    bool Locate(const std::vector<std::string>& keyFields,
                const std::vector<const TQLMVariant*>& keyValues, bool caseInsensitive,
                bool partialKey) override;
    void CancelRange() override {
        RangeStartKey = nullptr;
        RangeEndKey = nullptr;
    }
    void SetRange(void* startKey, void* endKey, int32_t, int32_t, bool, bool) override {
        RangeStartKey = startKey;
        RangeEndKey = endKey;
    }
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression> expression) override {
        SecondFilterExpression = std::move(expression);
    }

    TQLMStream* OpenBlob(bool inserting, int32_t fieldNo, TQLMBlobOpenMode mode) override;
    void CloseBlob(int32_t fieldNo) override;
    void CloseBlobs(bool writableOnly) override;

    // Not used by the dataset's tests.
    void BeginRead() override { ++reads_; }
    void EndRead() override { --reads_; }

    int OpenReadBrackets() const noexcept { return reads_; }

private:
    struct TFilter {
        int32_t Column = -1;
        std::string Value;
        bool NotEqual = false;
        bool CaseInsensitive = false;
        bool Prefix = false;
    };
    struct TOpenBlob {
        int32_t FieldNo;
        TQLMBlobOpenMode Mode;
        TQLMStream* Stream;
    };

    std::vector<size_t> VisibleRows();
    bool Passes(const TTestTable::TRow& row);
    std::string ColumnText(const TTestTable::TRow& row, int32_t tableFieldNo) const;
    void ReadRow(const TTestTable::TRow& row);
    int64_t PositionOf(const std::vector<size_t>& rows, const TQLMRecordID& id) const;
    bool CheckNotNull();
    TQLMRecordID BufferID() const;

    std::shared_ptr<TTestTable> table_;
    TFilter filter_;
    std::vector<TOpenBlob> blobs_;
    std::map<int32_t, std::string> pendingBlobs_; // written, waiting for the post
    bool editLocked_ = false;
    int reads_ = 0;
};

} // namespace accesstest
