#pragma once

#include "platform/data/DataTypes.h"

#include <string>

// The definition of one column: name, type, size (characters for strings, bytes
// for byte fields, the in-record part for memos and blobs, decimals for BCD) and
// whether a value is required.
class TFieldDef {
public:
    TFieldDef() = default;
    TFieldDef(std::string name, TFieldType type, int size = 0, bool required = false)
        : Name(std::move(name)), DataType(type), Size(size), Required(required) {}

    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    int FieldNo = 0; // 1-based position, set by the owning list

    bool operator==(const TFieldDef& other) const = default;
};
