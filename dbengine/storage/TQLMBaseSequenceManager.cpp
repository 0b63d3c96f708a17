/*
 * Keeps a table's sequences, draws values from them and remembers each session's last draw by
 * sequence name. It also names and creates one sequence per autoincrement column and reads and
 * writes the sequences in a stream. CreateAutoincSequences stores each new sequence's ID in its
 * column, and SaveSequences later finds the sequences through those column IDs, so a column whose
 * ID names no sequence makes saving fail with 30013. Three lookups raise the same "not found" text
 * under different codes (30010, 30011, 30013), which tells the callers apart.
 */
#include "dbengine/storage/TQLMBaseSequenceManager.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMDefStreamIO.h"
#include "dbengine/base/QLMFieldTypes.h"
#include "dbengine/base/TQLMBaseSession.h"
#include "dbengine/base/TQLMFieldDefs.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

TQLMSequenceDef* TQLMBaseSequenceManager::FindSequence(int32_t sequenceID) const {
    return static_cast<TQLMSequenceDef*>(sequenceDefs_.FindByObjectID(sequenceID));
}

TQLMSequenceDef& TQLMBaseSequenceManager::GetSequenceDef(int32_t sequenceID) {
    TQLMSequenceDef* sequence = FindSequence(sequenceID);
    if (!sequence)
        throw EQLMException::CreateFmt(30013, "Sequence #%d not found", {sequenceID});
    return *sequence;
}

int64_t TQLMBaseSequenceManager::GetNextValue(TQLMBaseSession* session, int32_t sequenceID) {
    TQLMSequenceDef* sequence = FindSequence(sequenceID);
    if (!sequence)
        throw EQLMException::CreateFmt(30010, "Sequence #%d not found", {sequenceID});
    // Saved before the draw so that a throwing draw can be undone below.
    int64_t before = sequence->CurrentValue;
    int64_t value;
    try {
        value = sequence->GetNextValue();
    } catch (...) {
        // A refused draw must not use up the values up to the maximum.
        sequence->CurrentValue = before;
        throw;
    }
    // Without a session the value is drawn but not remembered, so GetLastValue has nothing to
    // return for it.
    if (session)
        session->SetSequenceLastValue(sequence->Name, value);
    return value;
}

int64_t TQLMBaseSequenceManager::GetLastValue(TQLMBaseSession* session, int32_t sequenceID) {
    TQLMSequenceDef* sequence = FindSequence(sequenceID);
    if (!sequence)
        throw EQLMException::CreateFmt(30011, "Sequence #%d not found", {sequenceID});
    // Looked up by name, not ID, since the session keeps values per sequence name; a null session
    // counts as one that has drawn nothing and gets 30012.
    auto* last = session ? session->FindSequenceLastValue(sequence->Name) : nullptr;
    if (!last)
        throw EQLMException::CreateFmt(
            30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
            {sequence->Name});
    return last->LastValue;
}

void TQLMBaseSequenceManager::MakeSequenceName(const std::string& kind,
                                               const std::string& fieldName, std::string& name,
                                               const std::string& tableName) const {
    // With kind AutoincKind, table "Orders" and field "ID" this gives "$S_Autoinc$Orders$ID"; if
    // that is taken, a try looks like "$S_Autoinc$Orders$ID417".
    const std::string base = "$" + kind + "$" + tableName + "$" + fieldName;
    name = base;
    // One generator per thread, seeded once, so concurrent callers share no generator state.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> number(0, 65534);
    // Loops until a free name is found; each try replaces the suffix rather than adding to it.
    while (sequenceDefs_.IndexOfName(name) >= 0)
        name = base + std::to_string(number(generator));
}

void TQLMBaseSequenceManager::CreateAutoincSequences(TQLMFieldDefs& fieldDefs,
                                                     const std::string& tableName,
                                                     const std::function<int32_t()>& nextObjectID) {
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        TQLMFieldDef& field = *fieldDefs.GetFieldDef(i);
        if (!IsAutoincAdvancedFieldType(field.AdvancedType))
            continue;
        std::string name;
        MakeSequenceName(AutoincKind, field.Name, name, tableName);
        TQLMSequenceDef& sequence = *sequenceDefs_.AddSequenceDef();
        // A name longer than 255 characters is cut to that length.
        sequence.Name = name.substr(0, 255);
        // One ID is drawn per autoincrement column, in column order.
        sequence.ObjectID = nextObjectID();
        sequence.ValueType = field.DataType;
        sequence.MinValue = field.AutoincMinValue;
        sequence.MaxValue = field.AutoincMaxValue;
        sequence.CurrentValue = field.AutoincInitialValue;
        sequence.Increment = field.AutoincIncrement;
        sequence.Cycled = field.AutoincCycled;
        // This link is what SaveSequences follows to find the sequence.
        field.SequenceObjectID = sequence.ObjectID;
    }
}

void TQLMBaseSequenceManager::LoadSequences(TQLMStream& stream) {
    // The old list goes first, so a stream that fails midway leaves only the sequences read before
    // the failure.
    sequenceDefs_.Clear();
    int32_t count = ReadDefInt32(stream, 10218);
    for (int32_t i = 0; i < count; ++i) {
        // Only sequences read whole join the list.
        auto sequence = std::make_unique<TQLMSequenceDef>();
        sequence->LoadFromStream(stream);
        sequenceDefs_.Add(std::move(sequence));
    }
}

void TQLMBaseSequenceManager::SaveSequences(TQLMStream& stream, const TQLMFieldDefs& fieldDefs) {
    std::vector<int32_t> autoincIDs;
    for (int32_t i = 0; i < fieldDefs.GetCount(); ++i) {
        const TQLMFieldDef& field = *fieldDefs.GetFieldDef(i);
        if (IsAutoincAdvancedFieldType(field.AdvancedType))
            autoincIDs.push_back(field.SequenceObjectID);
    }
    WriteDefInt32(stream, static_cast<int32_t>(autoincIDs.size()), 10205);
    std::vector<int32_t> written;
    for (int32_t id : autoincIDs) {
        // A sequence ID met again is not written a second time.
        if (std::find(written.begin(), written.end(), id) != written.end())
            continue;
        GetSequenceDef(id).SaveToStream(stream);
        written.push_back(id);
    }
}
