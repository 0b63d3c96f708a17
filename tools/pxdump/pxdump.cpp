// pxdump: prints a Paradox table's fields, indexes and rows.
//
//   pxdump [--structure] [--password-stdin] TABLE.DB...
//
// Rows are printed tab-separated with a header line, as qlmquery prints them:
// text in UTF-8, a null as \N, tabs and line breaks in values as \t, \n and
// \r, other control characters as \xHH, a backslash as \\, binary blobs and
// byte fields as <N bytes>. Output that cannot be written (a full disk) ends
// pxdump with status 1 and a message. When the rows found in the data blocks are not as many
// as the table's header counts, the table is damaged: pxdump says so on the
// standard error and ends with status 1, after printing what it could read. A table password is
// read from the environment variable PXDUMP_PASSWORD or, with --password-stdin, from the first line
// of the standard input; it is never taken from the command line, where other users could see it. A
// TABLE that names no drive is a file of this machine (a relative path from the current folder).
// Its file name is matched without regard to case, as the table layer matches it; a drive's path
// is so in every name.

#include "platform/paradox/TPxHeader.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "platform/rtl/StrUtils.h"
#include "tools/common/EOutputError.h"
#include "tools/common/FieldText.h"
#include "tools/common/HostPath.h"
#include "tools/common/StandardOutput.h"
#include "tools/common/TRowWriter.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

class ENotATable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses a file that is missing or is no Paradox table, saying what it is,
// before the table layer reads it as a damaged one. `native` is the file the
// table layer opens for the name given (TTable::TablePath).
void CheckIsATable(const std::string& native) {
    if (!std::filesystem::exists(native)) {
        const std::filesystem::path folder = std::filesystem::path(native).parent_path();
        // The table's file name is matched without regard to case, the
        // folders above it are not.
        throw ENotATable(std::filesystem::is_directory(folder)
                             ? "no such file"
                             : "no such file: there is no folder " + folder.string());
    }
    if (std::filesystem::is_directory(native))
        throw ENotATable("not a file but a folder");
    if (UpperCase(std::filesystem::path(native).extension().string()) == ".MB")
        throw ENotATable("not a Paradox table but a table's BLOB file (dump the table's .DB "
                         "file)");
    std::ifstream in(native, std::ios::binary);
    char head[pxh::FileType + 1] = {};
    if (!in.read(head, sizeof head))
        return; // too short: the table layer says so
    if (std::string(head, 4) == "ACS2")
        throw ENotATable("not a Paradox table but a database file of the engine (read it with "
                         "qlmquery)");
    const int type = static_cast<unsigned char>(head[pxh::FileType]);
    // 0 and 2 are tables (with and without a primary key); 1 and 3 to 8 the
    // family's primary and secondary indexes.
    if (type != 0 && type != 2)
        throw ENotATable(type <= 8 ? "not a Paradox table but a Paradox index (file type " +
                                         std::to_string(type) + ")"
                                   : "not a Paradox table");
}

// The record count the table's header gives (little-endian, unencrypted);
// -1 when the header cannot be read.
long HeaderRecordCount(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    unsigned char bytes[4];
    if (!in.seekg(pxh::NumRecords) || !in.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return -1;
    return static_cast<long>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                             static_cast<uint32_t>(bytes[3]) << 24);
}

std::string Options(TIndexOptions options) {
    std::string text;
    auto add = [&](TIndexOptions bit, const char* name) {
        if (options & bit) {
            text += (text.empty() ? "" : " ") + std::string(name);
        }
    };
    add(ixPrimary, "primary");
    add(ixUnique, "unique");
    add(ixDescending, "descending");
    add(ixCaseInsensitive, "case-insensitive");
    add(ixNonMaintained, "non-maintained");
    return text;
}

void Print(const std::string& text) {
    WriteOutput(stdout, text);
}

// Prints the table; false when it found the table damaged.
bool Dump(const std::string& path, bool structureOnly) {
    TTable table(nullptr);
    table.SetTableName(path);
    table.SetReadOnly(true);
    CheckIsATable(table.TablePath());
    table.Open();
    Print("Table: " + table.TablePath() + "\n");
    Print("Records: " + std::to_string(table.RecordCount()) + "\n");
    Print("Fields:\n");
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField& field = table.Fields(i);
        std::string line = "  " + std::to_string(field.FieldNo()) + "\t" + field.FieldName() +
                           "\t" + FieldTypeName(field.DataType());
        if (field.Size() != 0)
            line += "(" + std::to_string(field.Size()) + ")";
        Print(line + "\n");
    }
    Print("Indexes:\n");
    for (const TIndexDef& index : table.IndexDefs().List()) {
        std::string line = "  " + (index.Name.empty() ? "(primary)" : index.Name) + "\t" +
                           index.Fields + "\t[" + Options(index.Options) + "]";
        if (!index.DescFields.empty())
            line += " descending: " + index.DescFields;
        Print(line + "\n");
    }
    const long counted = HeaderRecordCount(table.TablePath());
    if (counted != table.RecordCount()) {
        FlushOutput(stdout);
        std::cerr << "pxdump: " << path << ": damaged: the header counts " << counted
                  << " records, the data blocks hold " << table.RecordCount() << "\n";
    }
    if (structureOnly) {
        return counted == table.RecordCount();
    }
    Print("Rows:\n");
    TRowWriter rows(stdout, TRowWriter::TFormat::Tabs);
    std::vector<std::string> values(static_cast<std::size_t>(table.FieldCount()));
    std::vector<bool> nulls(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = table.Fields(static_cast<int>(i)).FieldName();
    }
    rows.Write(values);
    for (table.First(); !table.Eof(); table.Next()) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const TField& field = table.Fields(static_cast<int>(i));
            nulls[i] = field.IsNull();
            values[i] = nulls[i] ? std::string() : FieldText(field);
        }
        rows.Write(values, nulls);
    }
    return counted == table.RecordCount();
}

} // namespace

int main(int argc, char** argv) {
    bool structureOnly = false;
    bool passwordFromStdin = false;
    std::vector<std::string> tables;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--structure") {
            structureOnly = true;
        } else if (arg == "--password-stdin") {
            passwordFromStdin = true;
        } else if (arg == "--help" || arg == "-h" || arg.rfind("--", 0) == 0) {
            const bool help = arg == "--help" || arg == "-h";
            (help ? std::cout : std::cerr)
                << (help ? "" : "pxdump: unknown option " + arg + "\n")
                << "usage: pxdump [--structure] [--password-stdin] TABLE.DB...\n"
                   "  prints a Paradox table's fields, indexes and rows (tab-separated);\n"
                   "  TABLE.DB is a file of this machine or a path that names a drive of\n"
                   "  the drive map; the table password comes from PXDUMP_PASSWORD or,\n"
                   "  with --password-stdin, from the first line of the standard input\n";
            return help ? 0 : 2;
        } else {
            tables.push_back(HostPath(arg));
        }
    }
    if (tables.empty()) {
        std::cerr << "pxdump: no table given (try --help)\n";
        return 2;
    }
    if (const char* password = std::getenv("PXDUMP_PASSWORD")) {
        TSession::Default().AddPassword(password);
    }
    if (passwordFromStdin) {
        std::string password;
        std::getline(std::cin, password);
        TSession::Default().AddPassword(password);
    }
    int status = 0;
    try {
        CheckStandardOutputOpen();
        for (const std::string& path : tables) {
            try {
                if (!Dump(path, structureOnly)) {
                    status = 1;
                }
                FlushOutput(stdout);
            } catch (const EOutputError&) {
                throw;
            } catch (const ENotATable& e) {
                FlushOutput(stdout);
                std::cerr << "pxdump: " << path << ": " << e.what() << "\n";
                status = 1;
            } catch (const std::exception& e) {
                // Most of the table layer's messages name the table already.
                const std::string message = e.what();
                FlushOutput(stdout);
                std::cerr << "pxdump: "
                          << (message.find(path) == std::string::npos ? path + ": " : "") << message
                          << "\n";
                status = 1;
            }
        }
        CloseOutput(stdout);
    } catch (const EOutputError& e) {
        std::cerr << "pxdump: " << e.what() << "\n";
        return 1;
    }
    return status;
}
