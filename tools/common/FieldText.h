#pragma once

#include <string>

class TField;

// A field's value as the tools print it, in UTF-8 and not yet escaped: text
// and numbers as the field gives them, binary values (blobs, graphics, byte
// fields) as "<N bytes>". The caller deals with null first.
std::string FieldText(const TField& field);
