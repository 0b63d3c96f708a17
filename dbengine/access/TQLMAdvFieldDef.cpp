/*
 * Copies one advanced field definition's settings onto another, since the class forbids copy
 * construction and copy assignment.
 */
#include "dbengine/access/TQLMAdvFieldDef.h"

void TQLMAdvFieldDef::Assign(const TQLMAdvFieldDef& source) {
    // Assigning to itself returns at once, so no variant is assigned from itself.
    if (&source == this)
        return;
    Name = source.Name;
    AdvancedType = source.AdvancedType;
    Required = source.Required;
    Size = source.Size;
    // The variants go through their own Assign, while the plain members use operator=.
    DefaultValue.Assign(source.DefaultValue, true);
    CheckMinValue.Assign(source.CheckMinValue, true);
    CheckMaxValue.Assign(source.CheckMaxValue, true);
    AutoincIncrement = source.AutoincIncrement;
    AutoincInitialValue = source.AutoincInitialValue;
    AutoincMinValue = source.AutoincMinValue;
    AutoincMaxValue = source.AutoincMaxValue;
    AutoincCycled = source.AutoincCycled;
    BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
    BLOBCompressionMode = source.BLOBCompressionMode;
    BLOBBlockSize = source.BLOBBlockSize;
}
