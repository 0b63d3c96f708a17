#pragma once

#include "platform/data/TFieldDefs.h"

#include <string>
#include <string_view>

// Field lists written the way the job tables are documented: comma-separated
// "<Name> <type letter> [size] [required]", for example
// "RawID I required, GPSNow T, TaskName A 60". Type letters: I long integer,
// S short integer, N number, L logical, T timestamp, A alpha (size in
// characters; none: the engine's default width), B binary blob, M memo (size:
// the part kept in the record), Y bytes (size in bytes).

// The field type of a letter; raises Exception for an unknown letter.
TFieldType FieldTypeOfLetter(std::string_view letter);

// Adds the fields of `list` to `defs`; raises Exception naming a malformed entry.
void AddFieldsFromSpec(TFieldDefs& defs, std::string_view list);
