/*
 * Copies only the attributes a statement gave into an engine field definition, and keeps such
 * columns in an owning list.
 */
#include "dbengine/sql/TSQLFieldDef.h"

#include "dbengine/access/TQLMAdvFieldDef.h"

void TSQLFieldDef::CopyTo(TQLMAdvFieldDef& target) const {
    target.Name = Name;
    if (TypeGiven)
        target.AdvancedType = AdvancedType;
    // A given type without a given size sets the target's size to 0, so a size from the target's
    // earlier type is not kept.
    if (SizeGiven)
        target.Size = Size;
    else if (TypeGiven)
        target.Size = 0; // only the sized types (which always give one) keep a size
    if (NullabilityGiven)
        target.Required = NotNull;
    if (IncrementGiven)
        target.AutoincIncrement = Increment;
    if (InitialValueGiven)
        target.AutoincInitialValue = InitialValue;
    if (MinimumGiven)
        target.AutoincMinValue = Minimum;
    if (MaximumGiven)
        target.AutoincMaxValue = Maximum;
    if (CycleGiven)
        target.AutoincCycled = Cycled;
    if (BlockSizeGiven)
        target.BLOBBlockSize = BLOBBlockSize;
    if (AlgorithmGiven)
        target.BLOBCompressionAlgorithm = static_cast<TCompressionAlgorithm>(CompressionAlgorithm);
    if (ModeGiven)
        target.BLOBCompressionMode = CompressionMode;
    if (DefaultGiven)
        target.DefaultValue.Assign(DefaultValue, true);
    if (MinValueGiven)
        target.CheckMinValue.Assign(MinValue, true);
    if (MaxValueGiven)
        target.CheckMaxValue.Assign(MaxValue, true);
}

TSQLFieldDef& TSQLFieldDefs::Add() {
    // Each column is its own heap object, so references from Add and Item stay valid as more
    // columns are added.
    items_.push_back(std::make_unique<TSQLFieldDef>());
    return *items_.back();
}
