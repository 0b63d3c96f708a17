/*
 * Compares a card table with its backup field by field, by position. StructureDiffers walks the
 * two tables' field definitions, and RecordDiffers walks the values of their current rows through
 * SameValue. SameValue trims the padding from text that is not a BLOB and counts null and empty
 * text as the same value. Neither function moves or changes either dataset.
 */
#include "sync/CardTableCompare.h"

#include "platform/data/TDataSet.h"

#include <string>

namespace {

bool IsText(TFieldType type) noexcept {
    return type == ftString || type == ftFixedChar;
}

bool IsEmpty(const TVariant& value) {
    return value.IsNull() ||
           (value.GetKind() == TVariant::Kind::String && value.AsString().empty());
}

std::string WithoutPadding(std::string text) {
    // For all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so "   " becomes ""
    // while "AB  " becomes "AB".
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool SameValue(const TField& card, const TField& backup) {
    TVariant a = card.Value();
    TVariant b = backup.Value();
    // A BLOB's bytes are compared as they are: a blank at its end is data.
    if (!card.IsBlob() && a.GetKind() == TVariant::Kind::String &&
        b.GetKind() == TVariant::Kind::String) {
        a = WithoutPadding(a.AsString());
        b = WithoutPadding(b.AsString());
    }
    // Null on one side and "" on the other count as equal; an empty value against a non-empty one
    // always differs.
    if (IsEmpty(a) || IsEmpty(b))
        return IsEmpty(a) && IsEmpty(b);
    return TVariant::Compare(a, b) == 0;
}

} // namespace

bool StructureDiffers(const TDataSet& card, const TDataSet& backup) {
    const TFieldDefs& cardDefs = card.FieldDefs();
    const TFieldDefs& backupDefs = backup.FieldDefs();
    for (int i = 0; i < cardDefs.Count(); ++i) {
        if (i >= backupDefs.Count())
            return true;
        const TFieldDef& c = cardDefs[i];
        const TFieldDef& b = backupDefs[i];
        if (c.Name != b.Name || c.FieldNo != b.FieldNo)
            return true;
        // The first type difference ends the walk: it differs only when the card's field is
        // ftString and the backup's is not text, so ftString on ftFixedChar returns false without
        // looking at any later field.
        if (c.DataType != b.DataType)
            return c.DataType == ftString && !IsText(b.DataType);
    }
    return false;
}

bool RecordDiffers(const TDataSet& card, const TDataSet& backup) {
    for (int i = 0; i < card.FieldCount(); ++i) {
        const TField& field = card.Fields(i);
        // A backup with fewer fields than the card differs; extra fields of the backup are never
        // looked at.
        if (i >= backup.FieldCount() || !SameValue(field, backup.Fields(i)))
            return true;
    }
    return false;
}
