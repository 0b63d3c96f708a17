#pragma once

#include "platform/rtl/Exception.h"

#include <cstdint>
#include <string>

class TQLMStream;

// A definition was asked to copy a definition of another kind.
class EQLMInvalidCast : public Exception {
public:
    using Exception::Exception;
};

// Base of every schema definition: columns, indexes, constraints and
// sequences. The table's managers write the definitions into the table
// metadata with these stream forms, so the forms are part of the database
// file format and must stay byte-exact.
//
// Stream form of the head that every definition starts with: name length
// (byte), the name's characters, object ID (int32).
class TQLMMetaObjectDef {
public:
    TQLMMetaObjectDef() = default;
    TQLMMetaObjectDef(const TQLMMetaObjectDef&) = delete;
    TQLMMetaObjectDef& operator=(const TQLMMetaObjectDef&) = delete;
    virtual ~TQLMMetaObjectDef() = default;

    // Each descendant copies the head first, then its own members.
    virtual void Assign(const TQLMMetaObjectDef& source);
    virtual void LoadFromStream(TQLMStream& stream);
    virtual void SaveToStream(TQLMStream& stream) const;

    std::string Name;      // at most 255 characters can be stored
    int32_t ObjectID = -1; // handed out by the database; -1 while none is given
    // Copied by Assign, never streamed; nothing in the engine reads them.
    std::string ReservedText;
    int32_t ReservedInt = -1;
};
