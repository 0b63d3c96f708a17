/*
 * Copies, streams and advances one sequence definition. Load and Save handle the fields in the
 * same order after the base head, with their own error codes for reading and writing. GetNextValue
 * adds the increment and restarts or raises past the maximum.
 */
#include "dbengine/base/TQLMSequenceDef.h"

#include "dbengine/base/EQLMException.h"
#include "dbengine/base/QLMDefStreamIO.h"
#include "dbengine/base/QLMRuntimeErrors.h"

void TQLMSequenceDef::Assign(const TQLMMetaObjectDef& source) {
    // The type is checked before the base Assign runs, so a source of the wrong class changes
    // nothing.
    auto* sequence = dynamic_cast<const TQLMSequenceDef*>(&source);
    if (!sequence)
        throw EQLMInvalidCast("Invalid class typecast");
    TQLMMetaObjectDef::Assign(source);
    ValueType = sequence->ValueType;
    MinValue = sequence->MinValue;
    MaxValue = sequence->MaxValue;
    CurrentValue = sequence->CurrentValue;
    Increment = sequence->Increment;
    Cycled = sequence->Cycled;
}

void TQLMSequenceDef::LoadFromStream(TQLMStream& stream) {
    TQLMMetaObjectDef::LoadFromStream(stream);
    ValueType = ReadDefByte(stream, 10212);
    MinValue = ReadDefInt64(stream, 10213);
    MaxValue = ReadDefInt64(stream, 10214);
    CurrentValue = ReadDefInt64(stream, 10215);
    Increment = ReadDefInt64(stream, 10216);
    Cycled = ReadDefByte(stream, 10217) != 0;
}

void TQLMSequenceDef::SaveToStream(TQLMStream& stream) const {
    TQLMMetaObjectDef::SaveToStream(stream);
    WriteDefByte(stream, ValueType, 10206);
    WriteDefInt64(stream, MinValue, 10207);
    WriteDefInt64(stream, MaxValue, 10208);
    WriteDefInt64(stream, CurrentValue, 10209);
    WriteDefInt64(stream, Increment, 10210);
    WriteDefByte(stream, Cycled ? 1 : 0, 10211);
}

int64_t TQLMSequenceDef::GetNextValue() {
    int64_t next;
    // The builtin stores the sum and reports a signed overflow; CurrentValue is left unchanged
    // when it raises.
    if (__builtin_add_overflow(CurrentValue, Increment, &next))
        throw EQLMMathError("Integer overflow");
    CurrentValue = next;
    // Example: with maximum 10, current 9 and increment 2 the sum 11 is too high; a cycled
    // sequence returns the minimum, 0, and not the excess, while an uncycled one keeps 11 and
    // raises 30009.
    if (CurrentValue > MaxValue) {
        if (!Cycled)
            throw EQLMException::CreateFmt(30009, "Sequence '%s' overflow", {Name});
        CurrentValue = MinValue;
    }
    return CurrentValue;
}
