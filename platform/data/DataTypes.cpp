/*
 * Answers two questions about a field type code: whether its value is one of the blob kinds, and
 * what readable name goes with it. Both functions are plain switches over TFieldType with no
 * shared state, so they can be called from anywhere, including noexcept code.
 */
#include "platform/data/DataTypes.h"

// Seven types count as blobs: blob, memo, graphic, formatted memo, the two OLE kinds and typed
// binary. ftBytes, ftVarBytes and the string types are not blobs.
bool IsBlobType(TFieldType type) noexcept {
    switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
        return true;
    default:
        return false;
    }
}

// Every enumerator except ftUnknown has a name. ftUnknown, and any number outside the enum such as
// one read from a schema table, falls to "Unknown". The result is a string literal, so it never
// needs freeing.
const char* FieldTypeName(TFieldType type) noexcept {
    switch (type) {
    case ftString:
        return "String";
    case ftSmallint:
        return "Smallint";
    case ftInteger:
        return "Integer";
    case ftWord:
        return "Word";
    case ftBoolean:
        return "Boolean";
    case ftFloat:
        return "Float";
    case ftCurrency:
        return "Currency";
    case ftBCD:
        return "BCD";
    case ftDate:
        return "Date";
    case ftTime:
        return "Time";
    case ftDateTime:
        return "DateTime";
    case ftBytes:
        return "Bytes";
    case ftVarBytes:
        return "VarBytes";
    case ftAutoInc:
        return "AutoInc";
    case ftBlob:
        return "Blob";
    case ftMemo:
        return "Memo";
    case ftGraphic:
        return "Graphic";
    case ftFmtMemo:
        return "FmtMemo";
    case ftParadoxOle:
        return "ParadoxOle";
    case ftDBaseOle:
        return "DBaseOle";
    case ftTypedBinary:
        return "TypedBinary";
    case ftCursor:
        return "Cursor";
    case ftFixedChar:
        return "FixedChar";
    case ftWideString:
        return "WideString";
    case ftLargeint:
        return "Largeint";
    default:
        return "Unknown";
    }
}
