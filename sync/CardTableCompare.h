#pragma once

class TDataSet;

// How a card table and its backup table are compared during the backup: the
// structure by field position, and one row against another by value.

// True when the backup table can no longer take the card table's rows by
// position: a field of the card table differs in name or number from the
// backup field at its place, or a card string field sits on a backup field
// that holds no text. Other type differences are what the whole-table import
// makes of the card's types (a string becomes a fixed-length string, ...) and
// end the comparison as equal.
bool StructureDiffers(const TDataSet& card, const TDataSet& backup);

// True when a field of the card's current row differs from the field at the
// same position of the backup's current row. Null and the empty value count
// as equal; text is compared without the blanks a fixed-length field pads it
// with, BLOB values byte for byte: a change in a BLOB alone, or a BLOB whose
// copy was cut off, makes the row written again.
bool RecordDiffers(const TDataSet& card, const TDataSet& backup);
