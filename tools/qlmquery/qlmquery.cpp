// qlmquery: looks into a database file of our engine (a card backup, say).
//
//   qlmquery [--csv | --tsv] DATABASE "SELECT ..."   prints the rows
//   qlmquery --write DATABASE "UPDATE ..."           runs a statement that changes it
//   qlmquery DATABASE < statements.sql               statements from the standard input
//   qlmquery --tables DATABASE                       lists the tables
//   qlmquery --columns TABLE DATABASE                a table's columns and indexes
//   qlmquery --password-file FILE DATABASE ...       an encrypted database's password
//
// Several statements, separated by semicolons, run in order; the first that
// fails stops the run. The database is opened read-only and shared unless
// --write is given, so looking never changes a backup and several can look at
// once. DATABASE is a file of this machine (a relative path is
// taken from the current folder) or a path that names a drive of the drive map.
//
// An encrypted database's password comes from the first line of a file (or
// of the standard input, "-"), never from the command line, where the
// process list and the shell's history would keep it. Output that cannot be
// written ends the run with status 1. With --write, Ctrl-C or SIGTERM stops
// an INSERT (its SELECT part too) or a SELECT before its next row and lets
// any other statement finish; the run then says how far it got and what
// stays, and ends with 128 + the signal's number (130 for Ctrl-C). A run that
// stops inside a transaction rolls it back and says so.

#include "dbengine/access/TQLMDatabase.h"
#include "dbengine/access/TQLMEngine.h"
#include "dbengine/access/TQLMLocalCursor.h"
#include "dbengine/access/TQLMTable.h"
#include "dbengine/base/CipherUtils.h"
#include "dbengine/base/EQLMException.h"
#include "dbengine/sql/TQLMLocalSQLProcessor.h"
#include "platform/data/DataTypes.h"
#include "platform/os/TDriveMap.h"
#include "platform/rtl/CodePage.h"
#include "tools/common/EOutputError.h"
#include "tools/common/HostPath.h"
#include "tools/common/StandardOutput.h"
#include "tools/common/TRowWriter.h"
#include "tools/qlmquery/EInterrupted.h"
#include "tools/qlmquery/EngineText.h"
#include "tools/qlmquery/TQueryRunner.h"
#include "tools/qlmquery/TSqlScript.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "usage: qlmquery [--csv | --tsv] DATABASE [\"SELECT ...\"]\n"
    "       qlmquery --write DATABASE [\"INSERT ...\" | \"UPDATE ...\" | \"DELETE ...\" | ...]\n"
    "       qlmquery --tables DATABASE\n"
    "       qlmquery --columns TABLE DATABASE\n"
    "       qlmquery --password-file FILE [...] DATABASE ...\n"
    "  runs the statements (separated by ';') in order, read from the standard\n"
    "  input when none is given, and stops at the first that fails. Rows are\n"
    "  printed tab-separated (--tsv, the default; a null is \\N) or as CSV\n"
    "  (--csv; a null is nothing), with a header line; an empty text is stored\n"
    "  as a null. A row stays on one line: tabs and line breaks print as \\t,\n"
    "  \\n and \\r, other control characters as \\xHH, a backslash as \\\\,\n"
    "  binary values as <N bytes>. The database is opened read-only and shared\n"
    "  unless --write is given. DATABASE is a file of this machine, or a path\n"
    "  that names a drive of the drive map (D:\\KestCardBackup.adb). The\n"
    "  password of an encrypted DATABASE is the first line of FILE (\"-\":\n"
    "  of the standard input, when the statements are on the command line).\n";

struct TOptions {
    TRowWriter::TFormat Format = TRowWriter::TFormat::Tabs;
    bool Write = false;
    bool Tables = false;
    std::string ColumnsOf;
    std::string PasswordFile;
    std::string Database;
    std::string Statement;
};

class EUsage : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The table after --columns, at argv[i].
std::string TableOfColumns(int argc, char** argv, int i) {
    if (i >= argc || std::string(argv[i]).rfind("--", 0) == 0)
        throw EUsage("--columns needs the table's name: --columns TABLE DATABASE");
    return argv[i];
}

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
        else if (arg == "--columns")
            o.ColumnsOf = TableOfColumns(argc, argv, ++i);
        else if (arg == "--password-file") {
            if (++i >= argc)
                throw EUsage("--password-file needs a file: --password-file FILE");
            o.PasswordFile = argv[i];
        } else if (arg.rfind("--", 0) == 0)
            throw EUsage("unknown option " + arg);
        else
            rest.push_back(arg);
    }
    const bool listing = o.Tables || !o.ColumnsOf.empty();
    if (rest.empty())
        throw EUsage(o.ColumnsOf.empty() ? "no database given"
                                         : "no database given: --columns TABLE DATABASE");
    if (listing ? rest.size() != 1 : rest.size() > 2)
        throw EUsage(listing ? "--tables and --columns take no statement"
                             : "give one database and at most one argument of statements");
    o.Database = rest[0];
    if (o.PasswordFile == "-" && !listing && rest.size() == 1)
        throw EUsage("--password-file - reads the standard input, which would hold the "
                     "statements: give them on the command line");
    if (!listing)
        o.Statement =
            rest.size() == 2 ? rest[1] : std::string(std::istreambuf_iterator<char>(std::cin), {});
    return o;
}

// The statements, read whole before the database is opened, so that text
// that cannot run is refused first; none when tables or columns are listed.
TSqlScript ReadScript(const TOptions& o) {
    if (o.Tables || !o.ColumnsOf.empty())
        return TSqlScript(std::string());
    TSqlScript script(Utf8ToEngineText(o.Statement));
    if (script.Statements().empty())
        throw EUsage("no statement given");
    return script;
}

// A database argument that names a folder is refused before the engine looks
// for a file there.
void CheckNotAFolder(const std::string& argument, const std::string& path) {
    const std::string native = NamesDrive(path) ? TDriveMap::Current()->Resolve(path).Native : path;
    if (std::filesystem::is_directory(native))
        throw std::runtime_error(argument + " is not a file but a folder");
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

// The first line of the password file ("-": the standard input), without
// its line end.
std::string ReadPassword(const std::string& file) {
    std::string password;
    if (file == "-") {
        std::getline(std::cin, password);
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read the password file " + file);
        std::getline(in, password);
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        throw std::runtime_error("the password file " + file + " holds no password");
    return password;
}

// The open's failures a user can act on, said plainly: an encrypted file
// opened without its password, and a file another program holds.
void OpenDatabase(TQLMDatabase& database, const TOptions& o) {
    if (!o.PasswordFile.empty()) {
        std::string password = ReadPassword(o.PasswordFile);
        database.CryptoParams().SetPassword(password);
        SecureFill(password.data(), password.size(), 0);
    }
    try {
        database.Open();
    } catch (const EQLMException& e) {
        const std::string message = e.what();
        if (e.NativeError() == 10712)
            throw std::runtime_error(o.Database + " is encrypted and " +
                                     (o.PasswordFile.empty()
                                          ? "needs its password: give it with --password-file FILE"
                                          : "the password given does not open it"));
        // A share the file's other user does not leave us (EBUSY).
        if (e.NativeError() == 30364 && message.find("Error code: 16.") != std::string::npos)
            throw std::runtime_error(o.Database + " is in use by another program" +
                                     (o.Write ? "" : " that holds it alone") +
                                     " (error 30364); try again when it has closed it");
        throw;
    }
}

// Each line of an error on a line of its own, under the program's name.
void PrintError(const std::string& message) {
    std::size_t start = 0;
    for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
        std::fprintf(stderr, "qlmquery: %s\n", message.substr(start, end - start).c_str());
    std::fprintf(stderr, "qlmquery: %s\n", message.substr(start).c_str());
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
        CheckStandardOutputOpen();
        const TOptions o = ParseArguments(argc, argv);
        const TSqlScript script = ReadScript(o);
        TQLMEngine::Instance();
        RegisterLocalTableCursors();
        RegisterSQLEngine();
        TQLMDatabase database(nullptr);
        database.SetDatabaseName("QUERY");
        CheckNotAFolder(o.Database, HostPath(o.Database));
        database.SetDatabaseFileName(HostPath(o.Database));
        database.SetReadOnly(!o.Write);
        database.SetExclusive(o.Write);
        OpenDatabase(database, o);
        TRowWriter out(stdout, o.Format);
        if (o.Tables)
            ListTables(database, out);
        else if (!o.ColumnsOf.empty())
            ListColumns(o.ColumnsOf, out);
        else
            TQueryRunner(database, out, o.Write).Run(script);
        database.Close();
        CloseOutput(stdout);
        return 0;
    } catch (const EInterrupted& e) {
        std::fflush(stdout);
        PrintError(e.what());
        return 128 + e.Signal;
    } catch (const EUsage& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "qlmquery: %s\n%s", e.what(), Usage);
        return 2;
    } catch (const std::exception& e) {
        // What was printed before the failure comes first.
        std::fflush(stdout);
        PrintError(Cp1252ToUtf8(e.what()));
        return 1;
    }
}
