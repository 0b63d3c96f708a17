// qlmquery: looks into a database file of our engine (a card backup, say).
//
//   qlmquery [--csv | --tsv] DATABASE "SELECT ..."   prints the rows
//   qlmquery --write DATABASE "UPDATE ..."           runs a statement that changes it
//   qlmquery --tables DATABASE                       lists the tables
//   qlmquery --columns TABLE DATABASE                a table's columns and indexes
//
// The database is opened read-only unless --write is given, so looking never
// changes a backup. DATABASE is a file of this machine (a relative path is
// taken from the current folder) or a path that names a drive of the drive map.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMQuery.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/data/DataTypes.h"
#include "platform/data/TField.h"
#include "platform/rtl/CodePage.h"
#include "tools/common/HostPath.h"
#include "tools/common/TRowWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "usage: qlmquery [--csv | --tsv] DATABASE \"SELECT ...\"\n"
    "       qlmquery --write DATABASE \"INSERT ...\" | \"UPDATE ...\" | \"DELETE ...\" | ...\n"
    "       qlmquery --tables DATABASE\n"
    "       qlmquery --columns TABLE DATABASE\n"
    "  prints rows tab-separated (--tsv, the default) or as CSV (--csv), with a\n"
    "  header line; nulls are empty. The database is opened read-only unless\n"
    "  --write is given. DATABASE is a file of this machine, or a path that\n"
    "  names a drive of the drive map (D:\\KestCardBackup.adb).\n";

struct TOptions {
    TRowWriter::TFormat Format = TRowWriter::TFormat::Tabs;
    bool Write = false;
    bool Tables = false;
    std::string ColumnsOf;
    std::string Database;
    std::string Statement;
};

class EUsage : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

TOptions ParseArguments(int argc, char** argv) {
    TOptions o;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--csv")
            o.Format = TRowWriter::TFormat::Csv;
        else if (arg == "--tsv")
            o.Format = TRowWriter::TFormat::Tabs;
        else if (arg == "--write")
            o.Write = true;
        else if (arg == "--tables")
            o.Tables = true;
        else if (arg == "--columns" && i + 1 < argc)
            o.ColumnsOf = argv[++i];
        else if (arg.rfind("--", 0) == 0)
            throw EUsage("unknown option " + arg);
        else
            rest.push_back(arg);
    }
    const bool listing = o.Tables || !o.ColumnsOf.empty();
    if (rest.empty())
        throw EUsage("no database given");
    if (rest.size() != (listing ? 1u : 2u))
        throw EUsage(listing ? "--tables and --columns take no statement"
                             : "give one database and one statement");
    o.Database = rest[0];
    if (!listing)
        o.Statement = rest[1];
    return o;
}

// Whether a statement only reads: it starts with SELECT (after blanks and an
// opening parenthesis).
bool OnlyReads(const std::string& statement) {
    std::string word;
    for (char c : statement) {
        if (std::isalpha(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (!word.empty() || !(std::isspace(static_cast<unsigned char>(c)) || c == '('))
            break;
    }
    return word == "SELECT";
}

void PrintRows(TQLMQuery& query, TRowWriter& out) {
    std::vector<std::string> values;
    for (int i = 0; i < query.FieldCount(); ++i)
        values.push_back(Cp1252ToUtf8(query.Fields(i).FieldName()));
    out.Write(values);
    for (query.First(); !query.Eof(); query.Next()) {
        std::vector<bool> nulls;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const TField& field = query.Fields(i);
            nulls.push_back(field.IsNull());
            values[i] = field.IsNull() ? std::string() : Cp1252ToUtf8(field.AsString());
        }
        out.Write(values, nulls);
    }
}

void RunStatement(const TOptions& o, TRowWriter& out) {
    const bool reads = OnlyReads(o.Statement);
    if (!reads && !o.Write)
        throw std::runtime_error(
            "the statement may change the database; it runs only with --write");
    TQLMQuery query(nullptr);
    query.SetDatabaseName("QUERY");
    query.SetSQLText(o.Statement);
    if (reads) {
        query.Open();
        PrintRows(query, out);
        query.Close();
    } else {
        query.ExecSQL();
        std::printf("%d row%s affected\n", query.RowsAffected(),
                    query.RowsAffected() == 1 ? "" : "s");
    }
}

void ListTables(TQLMDatabase& database, TRowWriter& out) {
    std::vector<std::string> names;
    database.GetTableNames(names);
    std::sort(names.begin(), names.end());
    out.Write({"table"});
    for (const std::string& name : names)
        out.Write({Cp1252ToUtf8(name)});
}

std::string IndexOptions(TIndexOptions options) {
    std::string text;
    for (auto [bit, name] : {std::pair{ixPrimary, "primary"},
                             {ixUnique, "unique"},
                             {ixDescending, "descending"},
                             {ixCaseInsensitive, "case-insensitive"}})
        if (options & bit)
            text += (text.empty() ? "" : " ") + std::string(name);
    return text;
}

void ListColumns(const std::string& tableName, TRowWriter& out) {
    TQLMTable table(nullptr);
    table.SetDatabaseName("QUERY");
    table.SetTableName(tableName);
    table.Open();
    out.Write({"column", "type", "size", "required"});
    for (const TFieldDef& def : table.FieldDefs().List())
        out.Write({Cp1252ToUtf8(def.Name), FieldTypeName(def.DataType), std::to_string(def.Size),
                   def.Required ? "yes" : "no"});
    out.Write({});
    out.Write({"index", "fields", "options"});
    for (const TIndexDef& index : table.IndexDefs().List())
        out.Write(
            {Cp1252ToUtf8(index.Name), Cp1252ToUtf8(index.Fields), IndexOptions(index.Options)});
    table.Close();
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    try {
        const TOptions o = ParseArguments(argc, argv);
        TQLMEngine::Instance();
        RegisterLocalTableCursors();
        RegisterSQLEngine();
        TQLMDatabase database(nullptr);
        database.SetDatabaseName("QUERY");
        database.SetDatabaseFileName(HostPath(o.Database));
        database.SetReadOnly(!o.Write);
        database.Open();
        TRowWriter out(stdout, o.Format);
        if (o.Tables)
            ListTables(database, out);
        else if (!o.ColumnsOf.empty())
            ListColumns(o.ColumnsOf, out);
        else
            RunStatement(o, out);
        database.Close();
        return 0;
    } catch (const EUsage& e) {
        std::fprintf(stderr, "qlmquery: %s\n%s", e.what(), Usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qlmquery: %s\n", Cp1252ToUtf8(e.what()).c_str());
        return 1;
    }
}
