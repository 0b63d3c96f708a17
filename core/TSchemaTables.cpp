/*
 * Reads the schema text line by line. A group line opens a group, a table line adds a table to it,
 * and field and index lines extend the last table. Parse builds the nested groups, tables, fields
 * and indexes, and Load feeds it a whole file. Write turns the result into one checkout row per
 * table, one fields row per field and one indices row per index, each created empty first.
 */
#include "core/TSchemaTables.h"

#include "core/FieldSpec.h"
#include "platform/os/TFileStream.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/StrUtils.h"

#include <sstream>

namespace {

// The sizes the table engine gives fields made without one.
int EngineSize(TFieldType type, int size) {
    // A string given without a size is stored as 20 and a memo as 10, so a parsed field compares
    // equal to what the engine reports.
    if (size == 0 && type == ftString) {
        return 20;
    }
    if (size == 0 && type == ftMemo) {
        return 10;
    }
    return size;
}

TIndexOptions ParseOptions(const std::string& text) {
    static const struct {
        const char* Name;
        TIndexOptions Bit;
    } kOptions[] = {{"primary", ixPrimary},
                    {"unique", ixUnique},
                    {"descending", ixDescending},
                    {"caseinsensitive", ixCaseInsensitive},
                    {"nonmaintained", ixNonMaintained}};
    TIndexOptions options = 0;
    // A lone "-" stands for no options.
    if (text == "-") {
        return options;
    }
    std::istringstream parts(text);
    // Names are comma-separated, exact and case-sensitive. For example, "primary,unique" gives
    // ixPrimary | ixUnique. An empty part, as in "a,,b", is refused as an unknown option.
    for (std::string part; std::getline(parts, part, ',');) {
        bool known = false;
        for (const auto& o : kOptions) {
            if (part == o.Name) {
                options |= o.Bit;
                known = true;
            }
        }
        if (!known) {
            throw Exception("unknown index option '" + part + "'");
        }
    }
    return options;
}

TSchemaTables::TField ParseField(std::istringstream& words) {
    TSchemaTables::TField field;
    std::string letter;
    // After the name and the type letter, the words come in any order: "required", "was" with the
    // earlier name, or a non-negative size. For example, "Code A 10 required". If several numbers
    // are given, the last one wins.
    if (!(words >> field.Name >> letter)) {
        throw Exception("a field needs a name and a type");
    }
    field.Type = FieldTypeOfLetter(letter);
    for (std::string w; words >> w;) {
        if (w == "required") {
            field.Required = true;
        } else if (w == "was") {
            if (!(words >> field.PreviousName)) {
                throw Exception("'was' needs the earlier name");
            }
        } else if (!TryStrToInt(w, field.Size) || field.Size < 0) {
            throw Exception("unexpected '" + w + "'");
        }
    }
    // Applied after all the words are read, so "Note A" stores 20.
    field.Size = EngineSize(field.Type, field.Size);
    return field;
}

void Prepare(TTable& table, const std::string& folder, const char* name, const char* fields,
             const char* key) {
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    AddFieldsFromSpec(table.FieldDefs(), fields);
    // The checkout table's folder column has a blank in its name.
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
        if (table.FieldDefs().Items(i).Name == "DB_Path") {
            table.FieldDefs().Items(i).Name = "DB Path";
        }
    }
    // The primary index has an empty name; the key lists field names separated by semicolons.
    table.IndexDefs().Add("", key, ixPrimary | ixUnique);
    table.CreateTable();
    // Opened so that Write can append rows at once.
    table.Open();
}

} // namespace

TSchemaTables TSchemaTables::Parse(const std::string& text) {
    TSchemaTables schema;
    std::istringstream lines(text);
    int number = 0;
    // Counts every line, including blanks and comments, so the number in a message matches the
    // line in the text.
    for (std::string line; std::getline(lines, line);) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        try {
            std::istringstream words(line);
            std::string keyword;
            words >> keyword;
            if (keyword == "group") {
                // The group name is the rest of the trimmed line after the five letters of the
                // keyword. For example, "group  Main Data" gives "Main Data".
                schema.Groups.push_back(TGroup{Trim(line.substr(5)), {}});
                continue;
            }
            // Every other keyword needs a group first. A new group starts with no tables, so a
            // field line right after a group line fails below.
            if (schema.Groups.empty()) {
                throw Exception("'" + keyword + "' before the first group");
            }
            std::vector<TTableDef>& tables = schema.Groups.back().Tables;
            if (keyword == "table") {
                TTableDef table;
                std::string word;
                // An ID, a folder and a file name are required, optionally followed by "alias" and
                // a name.
                if (!(words >> table.ID >> table.Path >> table.TableName)) {
                    throw Exception("a table needs an ID, a folder and a file name");
                }
                if (words >> word) {
                    if (word != "alias" || !(words >> table.Alias)) {
                        throw Exception("unexpected '" + word + "'");
                    }
                }
                tables.push_back(table);
            } else if (tables.empty()) {
                throw Exception("'" + keyword + "' before the first table");
            } else if (keyword == "field") {
                tables.back().Fields.push_back(ParseField(words));
            } else if (keyword == "index") {
                TIndex index;
                std::string options;
                // For example, "index - ID;Name primary,unique". A name of "-" becomes empty,
                // which marks the primary index.
                if (!(words >> index.Name >> index.Fields >> options)) {
                    throw Exception("an index needs a name, its fields and its options");
                }
                if (index.Name == "-") {
                    index.Name.clear();
                }
                index.Options = ParseOptions(options);
                tables.back().Indexes.push_back(index);
            } else {
                throw Exception("unknown keyword '" + keyword + "'");
            }
        } catch (const Exception& e) {
            throw ESchemaText("Schema line " + std::to_string(number) + ": " + e.Message());
        }
    }
    return schema;
}

TSchemaTables TSchemaTables::Load(const std::string& fileName) {
    // Reads the whole file into one string, allowing other processes to keep it open.
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    std::string text(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return Parse(text);
}

void TSchemaTables::Write(const std::string& folder) const {
    // The three tables have no owner and live only for this call.
    TTable checkout(nullptr), fields(nullptr), indices(nullptr);
    Prepare(checkout, folder, "checkout.db",
            "GroupName A 40, ID I, Aliasname A 40, DB_Path A 80, TableName A 40", "GroupName;ID");
    Prepare(fields, folder, "fields.db",
            "GroupName A 40, TableID I, FieldNo I, FieldName A 40, FieldType I, DataSize I, "
            "IsRequired L, PreviousName A 40",
            "GroupName;TableID;FieldNo");
    Prepare(indices, folder, "indices.db",
            "GroupName A 40, TableID I, IndexNo I, IndexName A 40, Fields A 120, Type I",
            "GroupName;TableID;IndexNo");
    for (const TGroup& group : Groups) {
        for (const TTableDef& table : group.Tables) {
            // The values follow the checkout spec's column order: group, ID, alias, folder, file
            // name.
            checkout.AppendRecord({group.Name, table.ID, table.Alias, table.Path, table.TableName});
            int number = 0;
            // FieldNo counts from 1 within each table, and IndexNo restarts at 1 for the indexes.
            for (const TField& f : table.Fields) {
                fields.AppendRecord({group.Name, table.ID, ++number, f.Name,
                                     static_cast<int>(f.Type), f.Size, f.Required, f.PreviousName});
            }
            number = 0;
            for (const TIndex& i : table.Indexes) {
                // The index options are stored as their integer bit set.
                indices.AppendRecord({group.Name, table.ID, ++number, i.Name, i.Fields,
                                      static_cast<int>(i.Options)});
            }
        }
    }
}
