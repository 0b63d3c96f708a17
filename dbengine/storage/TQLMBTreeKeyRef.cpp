#include "dbengine/storage/TQLMBTreeKeyRef.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMConversion.h"
#include "dbengine/base/QLMRecordBuffer.h"
#include "dbengine/base/TQLMIndexDef.h"
#include "dbengine/storage/TQLMBaseFieldManager.h"

#include <cstring>

namespace {

// Returned by CompareIntegerParts where the general comparison is needed.
constexpr int kCompareInGeneral = 2;

template <class T>
int CompareLoaded(const uint8_t* a, const uint8_t* b) {
    T x;
    T y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : y < x ? 1 : 0;
}

// Two present values of a 32- or 64-bit integer column compared directly,
// as CompareValueBuffers compares them: most keys are such numbers, and a
// tree walk compares a key at every step.
int CompareIntegerParts(const uint8_t* a, const uint8_t* b, int type, int32_t size) {
    if (a[0] != 0 || b[0] != 0)
        return kCompareInGeneral; // a null part
    switch (type) {
    case 7:
    case 15:
    case 16:
        return size >= 4 ? CompareLoaded<int32_t>(a + 1, b + 1) : kCompareInGeneral;
    case 8:
        return size >= 8 ? CompareLoaded<int64_t>(a + 1, b + 1) : kCompareInGeneral;
    default:
        return kCompareInGeneral;
    }
}

} // namespace

TQLMBTreeKeyRef::TCompareColumns::TCompareColumns(TQLMBTreeKeyRef& keyRef, int32_t count)
    : keyRef_(keyRef), saved_(keyRef.CompareColumnCount) {
    int32_t all = keyRef.ColumnCount();
    keyRef.CompareColumnCount = count <= 0 || count > all ? all : count;
}

void TQLMBTreeKeyRef::Build(const TQLMIndexDef& indexDef,
                            const TQLMBaseFieldManager* fieldManager) {
    if (!fieldManager)
        throw EQLMException(20044, "Pointer is nil");
    const TQLMFieldDefs& fields = fieldManager->FieldDefs();
    std::vector<TQLMBTreeKeyColumn> columns(static_cast<size_t>(indexDef.GetColumnCount()));
    int32_t keyOffset = 0;
    for (int32_t i = 0; i < indexDef.GetColumnCount(); ++i) {
        const TQLMIndexColumn& indexColumn = indexDef.GetColumn(i);
        int32_t fieldNo = fields.IndexOfName(indexColumn.FieldName);
        if (fieldNo < 0)
            throw EQLMException::CreateFmt(20043, "Cannot find index field '%s'",
                                           {indexColumn.FieldName});
        const TQLMFieldDef& field = *fields.GetFieldDef(fieldNo);
        TQLMBTreeKeyColumn& column = columns[i];
        column.KeyOffset = keyOffset;
        column.BufferOffset = field.BufferOffset;
        column.FieldNo = fieldNo;
        column.PartSize = field.FullSize + 1;
        column.DataType = field.DataType;
        column.Descending = indexColumn.Descending;
        column.CaseInsensitive = indexColumn.CaseInsensitive;
        keyOffset += column.PartSize;
    }
    Columns = std::move(columns);
    KeySize = keyOffset;
    CompareColumnCount = ColumnCount();
}

void TQLMBTreeKeyRef::KeyFromRecord(const void* recordBuffer, uint8_t* key) const {
    const auto* record = static_cast<const uint8_t*>(recordBuffer);
    for (const TQLMBTreeKeyColumn& column : Columns) {
        uint8_t* part = key + column.KeyOffset;
        const auto valueSize = static_cast<size_t>(column.PartSize - 1);
        if (IsNullBitSet(record, column.FieldNo)) {
            part[0] = 1;
            std::memset(part + 1, 0, valueSize);
        } else {
            part[0] = 0;
            std::memcpy(part + 1, record + column.BufferOffset, valueSize);
        }
    }
}

int TQLMBTreeKeyRef::CompareKeys(const uint8_t* a, const uint8_t* b) const {
    for (int32_t i = 0; i < CompareColumnCount; ++i) {
        const TQLMBTreeKeyColumn& column = Columns[i];
        const uint8_t* partA = a + column.KeyOffset;
        const uint8_t* partB = b + column.KeyOffset;
        int result = CompareIntegerParts(partA, partB, column.DataType, column.PartSize - 1);
        if (result == kCompareInGeneral)
            result = CompareValueBuffers(partA + 1, partB + 1, column.DataType, column.DataType,
                                         partA[0] != 0, partB[0] != 0, -1, column.CaseInsensitive,
                                         column.PartSize - 1, column.PartSize - 1);
        if (result != 0)
            return column.Descending ? -result : result;
    }
    return 0;
}
