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
#include "tests/dbengine/base/TQLMUnusedCursor.h"
#include "tests/dbengine/base/support/QLMTestErrors.h"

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

class TTestCursor : public TQLMUnusedCursor {
public:
    // Every column visible in table order unless `visible` lists table
    // field numbers (with optional display names).
    explicit TTestCursor(const std::vector<TColumnSpec>& columns,
                         const std::vector<std::pair<int32_t, std::string>>& visible = {}) {
        TableName = "T";
        FieldDefs = std::make_unique<TQLMFieldDefs>();
        for (const TColumnSpec& column : columns) {
            TQLMFieldDef* field = FieldDefs->AddFieldDef();
            field->Name = column.name;
            field->SetDataType(column.advancedType, column.size);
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
    TQLMGetRecordResult GetRecord(TQLMGetRecordMode) override { return grrError; }

private:
    TQLMMemoryBlock current_;
};

// What an action raises, shared with the other engine layers' tests.
using ::CodeOf;
using ::MessageOf;

} // namespace sqltest
