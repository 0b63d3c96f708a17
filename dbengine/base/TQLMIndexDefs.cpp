/*
 * Keeps a table's index definitions as a typed list over the generic definition list. It creates,
 * fetches and checks items as TQLMIndexDef, streams only the stored ones, and finds an index by
 * name, by the primary flag or by its leading key columns. Loading lets the base class read its
 * part first, which sets loadedCount_, and then reads that many definitions.
 */
#include "dbengine/base/TQLMIndexDefs.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMDefStreamIO.h"
#include "dbengine/base/TQLMCollation.h"

TQLMMetaObjectDef* TQLMIndexDefs::InternalAddCreated() {
    return AddOwnItem(std::make_unique<TQLMIndexDef>());
}

// Depends on the base load having set loadedCount_ before the loop; each definition is read in
// full before the next one starts.
void TQLMIndexDefs::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDefs::LoadFromStream(stream);
    for (int32_t i = 0; i < loadedCount_; ++i) {
        auto definition = std::make_unique<TQLMIndexDef>();
        definition->LoadFromStream(stream);
        Add(std::move(definition));
    }
}

void TQLMIndexDefs::SaveToStream(TQLMStream& stream) {
    // Stored definitions are counted first because the count must precede them in the stream.
    // Definitions with NotStored set are skipped in both passes, so they are absent after a save
    // and reload.
    int32_t stored = 0;
    for (int32_t i = 0; i < GetCount(); ++i)
        stored += GetIndexDef(i)->NotStored ? 0 : 1;
    WriteDefInt32(stream, stored, 10343);
    for (int32_t i = 0; i < GetCount(); ++i)
        if (!GetIndexDef(i)->NotStored)
            GetIndexDef(i)->SaveToStream(stream);
}

TQLMIndexDef* TQLMIndexDefs::GetIndexDef(int32_t index) const {
    return static_cast<TQLMIndexDef*>(GetItem(index));
}

void TQLMIndexDefs::SetIndexDef(int32_t index, std::unique_ptr<TQLMIndexDef> definition) {
    SetItem(index, std::move(definition));
}

int32_t TQLMIndexDefs::FindIndexIDByFields(const std::vector<std::string>* fieldNames,
                                           const std::vector<std::string>* directions,
                                           const std::vector<std::string>* caseOptions) const {
    // Each absent list raises its own code, so the caller can tell which one was missing.
    if (!fieldNames)
        throw EQLMException(10389, "Nil pointer occured");
    if (!directions)
        throw EQLMException(10390, "Nil pointer occured");
    if (!caseOptions)
        throw EQLMException(10391, "Nil pointer occured");
    auto count = [](const std::vector<std::string>* list) {
        return static_cast<int32_t>(list->size());
    };
    if (fieldNames->size() != directions->size())
        throw EQLMException::CreateFmt(10276, "Error - different lists length. L1 = %d, L2 = %d",
                                       {count(fieldNames), count(directions)});
    if (fieldNames->size() != caseOptions->size())
        throw EQLMException::CreateFmt(10277, "Error - different lists length. L1 = %d, L2 = %d",
                                       {count(fieldNames), count(caseOptions)});
    // List order decides, so when two indexes fit, the earlier one's ID is returned.
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TQLMIndexDef& index = *GetIndexDef(i);
        if (Matches(index, *fieldNames, *directions, *caseOptions))
            return index.ObjectID;
    }
    return -1;
}

bool TQLMIndexDefs::Matches(const TQLMIndexDef& index, const std::vector<std::string>& fieldNames,
                            const std::vector<std::string>& directions,
                            const std::vector<std::string>& caseOptions) {
    // The index may have more columns than there are names: names A, B match an index on A, B, C,
    // since only the leading columns are compared.
    if (index.GetColumnCount() < static_cast<int32_t>(fieldNames.size()))
        return false;
    for (size_t i = 0; i < fieldNames.size(); ++i) {
        const TQLMIndexColumn& column = index.GetColumn(static_cast<int32_t>(i));
        if (TQLMCollation::UpperCase(column.FieldName) != TQLMCollation::UpperCase(fieldNames[i]))
            return false;
        // Only the exact words "ASC"/"DESC" and "CASE"/"NO_CASE" set a condition; any other word,
        // lower-case "asc" included, matches either setting.
        if ((directions[i] == "ASC" && column.Descending) ||
            (directions[i] == "DESC" && !column.Descending))
            return false;
        if ((caseOptions[i] == "CASE" && column.CaseInsensitive) ||
            (caseOptions[i] == "NO_CASE" && !column.CaseInsensitive))
            return false;
    }
    return true;
}

// Returns the first definition with Primary set, or nullptr when none has it.
TQLMIndexDef* TQLMIndexDefs::GetPrimaryIndex() const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (GetIndexDef(i)->Primary)
            return GetIndexDef(i);
    return nullptr;
}

TQLMIndexDef* TQLMIndexDefs::AddIndexDef() {
    return static_cast<TQLMIndexDef*>(InternalAddCreated());
}

TQLMIndexDef* TQLMIndexDefs::FindIndexDef(const std::string& name) const {
    return static_cast<TQLMIndexDef*>(FindByName(name));
}

// Refuses any definition that is not a TQLMIndexDef, raising the same cast error as Assign.
void TQLMIndexDefs::CheckItem(const TQLMMetaObjectDef& definition) const {
    if (!dynamic_cast<const TQLMIndexDef*>(&definition))
        throw EQLMInvalidCast("Invalid class typecast");
}
