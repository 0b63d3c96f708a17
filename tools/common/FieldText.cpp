/*
 * Gives a field's value as printable text: binary field types as a count of AsString's bytes, all
 * others converted from code page 1252 to UTF-8.
 */
#include "tools/common/FieldText.h"

#include "platform/data/TField.h"
#include "platform/rtl/CodePage.h"

std::string FieldText(const TField& field) {
    switch (field.DataType()) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
        return "<" + std::to_string(field.AsString().size()) + " bytes>";
    default:
        return Cp1252ToUtf8(field.AsString());
    }
}
