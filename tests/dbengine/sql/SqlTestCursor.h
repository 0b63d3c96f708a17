#pragma once

// A cursor over columns held in the test: one current record buffer and any
// number of spare ones, every table operation unused. Expression tests read
// rows through it as the storage layer's cursors will.

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMCursor.h"
#include "dbengine/base/TQLMMemoryBlock.h"
#include "dbengine/base/TQLMScanSearchConditionArray.h"
#include "dbengine/base/TQLMStream.h"
#include "dbengine/base/TQLMVariant.h"

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sqltest {

struct TColumnSpec {
    const char* name;
    int advancedType;
    int32_t size;
};

class TTestCursor : public TQLMCursor {
public:
    // Every column visible in table order unless `visible` lists table
    // field numbers (with optional display names).
    explicit TTestCursor(const std::vector<TColumnSpec>& columns,
                         const std::vector<std::pair<int32_t, std::string>>& visible = {}) {
        TableName = "T";
        FieldDefs = std::make_unique<TQLMFieldDefs>();
        for (const TColumnSpec& spec : columns) {
            TQLMFieldDef* field = FieldDefs->AddFieldDef();
            field->Name = spec.name;
            field->SetDataType(spec.advancedType, spec.size);
        }
        FieldDefs->CalcFieldOffsets();
        CalcRecordLayout();
        VisibleFieldDefs = std::make_unique<TQLMFieldDefs>();
        std::vector<std::pair<int32_t, std::string>> shown = visible;
        if (shown.empty())
            for (int32_t i = 0; i < FieldDefs->GetCount(); ++i)
                shown.emplace_back(i, "");
        for (const auto& [tableNo, displayName] : shown) {
            TQLMFieldDef* field = VisibleFieldDefs->AddFieldDef();
            field->Assign(*FieldDefs->GetFieldDef(tableNo));
            field->TableFieldNumber = tableNo;
            if (!displayName.empty())
                field->Name = displayName;
        }
        current_ = NewRecord();
        RecordBuffer = current_.Get();
    }

    // A record buffer with every column null.
    TQLMMemoryBlock NewRecord() {
        TQLMMemoryBlock record = AllocRecordBuffer();
        InitRecordBuffer(record.Get(), false);
        return record;
    }

    int32_t FieldNo(const std::string& name) const { return FieldDefs->IndexOfName(name); }

    // Sets a column of `record` (the current record when null); a null
    // value makes it null.
    void Set(const std::string& name, const TQLMVariant& value, void* record = nullptr) {
        SetFieldValue(value, FieldNo(name), true, record);
    }
    void SetInt(const std::string& name, int32_t v, void* record = nullptr) {
        TQLMVariant value;
        value.SetAsInteger(v);
        Set(name, value, record);
    }
    void SetText(const std::string& name, const std::string& v, void* record = nullptr) {
        TQLMVariant value;
        value.SetAsString(v);
        Set(name, value, record);
    }
    void SetNull(const std::string& name, void* record = nullptr) {
        SetNullBit(record != nullptr ? record : RecordBuffer, FieldNo(name), true);
    }

    void InitRecordBuffer(void* buffer, bool) override {
        std::memset(buffer, 0, static_cast<size_t>(RecordBufferSize));
        for (int32_t i = 0; i < FieldDefs->GetCount(); ++i)
            SetNullBit(buffer, i, true);
    }

    // Not used by these tests.
    void CreateTable(const TQLMFieldDefs&, const TQLMIndexDefs&,
                     const TQLMConstraintDefs&) override {
        Unused();
    }
    void DeleteTable(bool) override { Unused(); }
    void EmptyTable() override { Unused(); }
    void RenameTable(const std::string&) override { Unused(); }
    bool RepairTable(std::string&, TQLMBaseSession*) override { return Unused(); }
    void AddConstraint(const TQLMConstraintDef&) override { Unused(); }
    void DropConstraint(const std::string&, bool, bool) override { Unused(); }
    void LoadFromStream(TQLMStream&) override { Unused(); }
    void SaveToStream(TQLMStream&, bool, uint8_t, int32_t) override { Unused(); }
    void GetSQLScript(bool, bool, bool, bool, bool, bool, bool, std::string&) override { Unused(); }
    void LoadFieldDefs() override { Unused(); }
    void OpenTable(const TQLMFieldDefs*, const TQLMIndexDefs*, const TQLMConstraintDefs*) override {
        Unused();
    }
    void CloseTable() override { Unused(); }
    void AddIndex(const TQLMIndexDef&) override { Unused(); }
    void DeleteIndex(const std::string&) override { Unused(); }
    void DeleteAllIndexes() override { Unused(); }
    void FindIndexForFields(const std::vector<std::string>*, const std::vector<std::string>*,
                            const std::vector<std::string>*, std::string&) override {
        Unused();
    }
    bool CurrentRecordExists() override { return Unused(); }
    int64_t GetRecordCount() override { return Unused(); }
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode) override { return grrError; }
    void SetRecNo(int64_t) override { Unused(); }
    int64_t GetRecNo() override { return Unused(); }
    void BeginInsert() override { Unused(); }
    void BeginEdit() override { Unused(); }
    void CancelRecord(bool) override { Unused(); }
    void PostRecord(bool) override { Unused(); }
    void DeleteRecord() override { Unused(); }
    int64_t DeleteAllRecords() override { return Unused(); }
    int64_t UpdateAllRecords(const std::vector<std::string>&,
                             const std::vector<const TQLMVariant*>&, bool) override {
        return Unused();
    }
    void ResetRecordBitmap() override { Unused(); }
    void SetProjection(const std::vector<std::string>&, const std::vector<std::string>&) override {
        Unused();
    }
    void SetFilter(const std::string&, bool, bool) override { Unused(); }
    void ClearFilter() override { Unused(); }
    bool Locate(const std::vector<std::string>&, const std::vector<const TQLMVariant*>&, bool,
                bool) override {
        return Unused();
    }
    bool SeekKey(int32_t) override { return Unused(); }
    void CancelRange() override { Unused(); }
    void SetRange(void*, void*, int32_t, int32_t, bool, bool) override { Unused(); }
    void SetFilterExpression(std::unique_ptr<TQLMScanExpression>) override { Unused(); }
    TQLMStream* OpenBlob(bool, int32_t, TQLMBlobOpenMode) override {
        Unused();
        return nullptr;
    }
    void CloseBlob(int32_t) override { Unused(); }
    void CloseBlobs(bool) override { Unused(); }
    int64_t GetLastAutoinc(int32_t) override { return Unused(); }
    void SetLastAutoinc(int32_t, int64_t) override { Unused(); }
    void BeginRead() override { Unused(); }
    void EndRead() override { Unused(); }
    void LockTableS(int32_t) override { Unused(); }
    void UnlockTableS(int32_t) override { Unused(); }
    void LockTableIRW(int32_t) override { Unused(); }
    void UnlockTableIRW(int32_t) override { Unused(); }
    void LockTableRW(int32_t) override { Unused(); }
    void UnlockTableRW(int32_t) override { Unused(); }
    bool TryLockTableS() override { return Unused(); }
    bool TryUnlockTableS() override { return Unused(); }
    bool TryLockTableIRW() override { return Unused(); }
    bool TryUnlockTableIRW() override { return Unused(); }
    bool TryLockTableRW() override { return Unused(); }
    bool TryUnlockTableRW() override { return Unused(); }

private:
    static bool Unused() { throw std::logic_error("not used by these tests"); }

    TQLMMemoryBlock current_;
};

// The native error code an action raises; 0 when it raises none.
inline int32_t CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EQLMException& e) {
        return e.NativeError();
    }
    return 0;
}

inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

} // namespace sqltest
