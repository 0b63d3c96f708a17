#pragma once

#include "platform/data/DataTypes.h"
#include "platform/rtl/Exception.h"

#include <string>
#include <vector>

class ESchemaText : public Exception {
    using Exception::Exception;
};

// The table checker's schema in its reviewable text form (data/schema.txt)
// and the three schema tables made from it: checkout.db (the tables of each
// group), fields.db (their fields in order) and indices.db (their indexes).
class TSchemaTables {
public:
    struct TField {
        std::string Name;
        TFieldType Type = ftUnknown;
        int Size = 0; // as the table engine reports it
        bool Required = false;
        std::string PreviousName;
    };
    struct TIndex {
        std::string Name; // empty for the primary index
        std::string Fields;
        TIndexOptions Options = 0;
    };
    struct TTableDef {
        int32_t ID = 0;
        std::string Alias;
        std::string Path; // below the root, "\RAWTEMP\"
        std::string TableName;
        std::vector<TField> Fields;
        std::vector<TIndex> Indexes;
    };
    struct TGroup {
        std::string Name;
        std::vector<TTableDef> Tables;
    };

    // Raises ESchemaText naming the line of a mistake.
    static TSchemaTables Parse(const std::string& text);
    static TSchemaTables Load(const std::string& fileName);

    // Makes (or replaces) checkout.db, fields.db and indices.db in the
    // folder (Windows-form or native path).
    void Write(const std::string& folder) const;

    std::vector<TGroup> Groups;
};
