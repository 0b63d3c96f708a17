// schematables <schema.txt> <folder>
//
// Makes the table checker's schema tables checkout.db, fields.db and
// indices.db in <folder> (a Linux path, created when missing) from the text
// form of the schema, replacing tables of those names.

#include "core/TSchemaTables.h"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: schematables <schema.txt> <folder>\n";
        return 2;
    }
    try {
        const TSchemaTables schema =
            TSchemaTables::Load(std::filesystem::absolute(argv[1]).string());
        const std::filesystem::path folder = std::filesystem::absolute(argv[2]);
        std::filesystem::create_directories(folder);
        schema.Write(folder.string());
        size_t tables = 0;
        for (const TSchemaTables::TGroup& group : schema.Groups)
            tables += group.Tables.size();
        std::cout << "Schema of " << schema.Groups.size() << " groups and " << tables
                  << " tables written to " << folder.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "schematables: " << e.what() << "\n";
        return 1;
    }
}
