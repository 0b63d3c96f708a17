// schematables <schema.txt> <folder>
//   Makes the table checker's schema tables checkout.db, fields.db and
//   indices.db in <folder> (a Linux path, created when missing) from the text
//   form of the schema, replacing tables of those names.
//
// schematables --card <data folder> <drive folder> [--root <folder>]
//   Makes the tables of a fresh card from the text forms in <data folder>
//   (the repository's data/) on the drive whose folder is <drive folder>:
//   the data root \Kestrix gets the schema tables (schema.txt), and the
//   seismic job tables (bagtables.txt) and the empty map frames table
//   (maptables.txt, in \Kestrix\map) where it does not hold them yet, so a
//   card's rows and maps are never lost; \bag_butt gets the button-pad tables
//   (buttonpad.txt), replaced. --root names another data root on that drive:
//   "--root kestsim" on drive C: makes the desk that simulator mode runs on
//   when the program is not started from the card.

#include "cockpit/TButtonPadText.h"
#include "core/MakeMissingTables.h"
#include "core/TSchemaTables.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

const char* const Usage =
    "usage: schematables <schema.txt> <folder>\n"
    "       schematables --card <data folder> <drive folder> [--root <folder>]\n"
    "  makes the table checker's schema tables, or the tables of a fresh card\n";

size_t TableCount(const TSchemaTables& schema) {
    size_t tables = 0;
    for (const TSchemaTables::TGroup& group : schema.Groups)
        tables += group.Tables.size();
    return tables;
}

void WriteSchema(const std::filesystem::path& schemaText, const std::filesystem::path& folder) {
    const TSchemaTables schema = TSchemaTables::Load(schemaText.string());
    std::filesystem::create_directories(folder);
    schema.Write(folder.string());
    std::cout << "Schema of " << schema.Groups.size() << " groups and " << TableCount(schema)
              << " tables written to " << folder.string() << "\n";
}

void WriteMissing(const std::filesystem::path& text, const std::filesystem::path& root,
                  const char* what) {
    const TSchemaTables tables = TSchemaTables::Load(text.string());
    const int made = MakeMissingTables(tables, root.string());
    std::cout << what << ": " << made << " of " << TableCount(tables) << " made in "
              << root.string() << "\n";
}

void WriteCard(const std::filesystem::path& data, const std::filesystem::path& drive,
               const std::string& rootName) {
    if (rootName.empty() || rootName.find_first_of("/\\") != std::string::npos || rootName == "." ||
        rootName == "..")
        throw std::invalid_argument("the data root must be one folder name: " + rootName);
    const std::filesystem::path root = drive / rootName;
    WriteSchema(data / "schema.txt", root);
    WriteMissing(data / "bagtables.txt", root, "Seismic job tables");
    WriteMissing(data / "maptables.txt", root, "Map tables");
    const TButtonPadText pad = TButtonPadText::Load((data / "buttonpad.txt").string());
    const std::filesystem::path buttons = drive / "bag_butt";
    pad.Write(buttons.string());
    std::cout << "Button pad of " << pad.Images.size() << " images, " << pad.Buttons.size()
              << " buttons and " << pad.States.size() << " states written to " << buttons.string()
              << "\n";
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << Usage;
            return 0;
        }
    }
    const bool card = (argc == 4 || (argc == 6 && std::string(argv[4]) == "--root")) &&
                      std::string(argv[1]) == "--card";
    if (argc != 3 && !card) {
        std::cerr << Usage;
        return 2;
    }
    try {
        if (card)
            WriteCard(std::filesystem::absolute(argv[2]), std::filesystem::absolute(argv[3]),
                      argc == 6 ? argv[5] : "Kestrix");
        else
            WriteSchema(std::filesystem::absolute(argv[1]), std::filesystem::absolute(argv[2]));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "schematables: " << e.what() << "\n";
        return 1;
    }
}
