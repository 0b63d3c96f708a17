#pragma once

class TField;
class TQLMDataSet;
class TQLMVariant;

// Writes an expression's value into a field of an engine dataset in edit or
// insert state: a null value clears the field; dates and times are read as
// such, large integers in 64 bits, memos as text (an empty one becomes
// null), BLOBs as their bytes, everything else in the engine's conversion.
// No value at all raises 30359.
void AssignValueToField(const TQLMVariant* value, TField& field);
// The same for a field of `dataSet`, the field's own: a value for the row
// being inserted may go straight into the row's bytes where that ends alike
// (TQLMDataSet::WriteInsertedValue).
void AssignValueToField(const TQLMVariant* value, TField& field, TQLMDataSet& dataSet);
