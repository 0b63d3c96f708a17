// pxdump: prints a Paradox table's fields, indexes and rows.
//
//   pxdump [--structure] [--password-stdin] TABLE.DB...
//
// Rows are printed tab-separated with a header line, text in UTF-8, nulls
// empty, tabs and line breaks in values as \t and \n, binary blobs and byte
// fields as <N bytes>. When the rows found in the data blocks are not as many
// as the table's header counts, the table is damaged: pxdump says so on the
// standard error and ends with status 1, after printing what it could read. A table password is
// read from the environment variable PXDUMP_PASSWORD or, with --password-stdin, from the first line
// of the standard input; it is never taken from the command line, where other users could see it. A
// TABLE that names no drive is a file of this machine (a relative path from the current folder).

#include "platform/paradox/TPxHeader.h"
#include "platform/paradox/TSession.h"
#include "platform/paradox/TTable.h"
#include "tools/common/FieldText.h"
#include "tools/common/HostPath.h"
#include "tools/common/TRowWriter.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string Show(const TField& field) {
    static const TRowWriter tabs(stdout, TRowWriter::TFormat::Tabs);
    return field.IsNull() ? std::string() : tabs.Escape(FieldText(field));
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

// Prints the table; false when it found the table damaged.
bool Dump(const std::string& path, bool structureOnly) {
    TTable table(nullptr);
    table.SetTableName(path);
    table.SetReadOnly(true);
    table.Open();
    std::cout << "Table: " << table.TablePath() << "\n";
    std::cout << "Records: " << table.RecordCount() << "\n";
    std::cout << "Fields:\n";
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField& field = table.Fields(i);
        std::cout << "  " << field.FieldNo() << "\t" << field.FieldName() << "\t"
                  << FieldTypeName(field.DataType());
        if (field.Size() != 0) {
            std::cout << "(" << field.Size() << ")";
        }
        std::cout << "\n";
    }
    std::cout << "Indexes:\n";
    for (const TIndexDef& index : table.IndexDefs().List()) {
        std::cout << "  " << (index.Name.empty() ? "(primary)" : index.Name) << "\t" << index.Fields
                  << "\t[" << Options(index.Options) << "]";
        if (!index.DescFields.empty()) {
            std::cout << " descending: " << index.DescFields;
        }
        std::cout << "\n";
    }
    const long counted = HeaderRecordCount(table.TablePath());
    if (counted != table.RecordCount()) {
        std::cerr << "pxdump: " << path << ": damaged: the header counts " << counted
                  << " records, the data blocks hold " << table.RecordCount() << "\n";
    }
    if (structureOnly) {
        return counted == table.RecordCount();
    }
    std::cout << "Rows:\n";
    for (int i = 0; i < table.FieldCount(); ++i) {
        std::cout << (i > 0 ? "\t" : "") << table.Fields(i).FieldName();
    }
    std::cout << "\n";
    for (table.First(); !table.Eof(); table.Next()) {
        for (int i = 0; i < table.FieldCount(); ++i) {
            std::cout << (i > 0 ? "\t" : "") << Show(table.Fields(i));
        }
        std::cout << "\n";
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
    for (const std::string& path : tables) {
        try {
            if (!Dump(path, structureOnly)) {
                status = 1;
            }
        } catch (const std::exception& e) {
            std::cerr << "pxdump: " << path << ": " << e.what() << "\n";
            status = 1;
        }
    }
    return status;
}
