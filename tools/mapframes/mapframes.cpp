// mapframes: draws a plain landscape around a job (fields, a road, a river
// and the job's lines) into the map frames the moving map shows.
//
//   mapframes [--area ID] [--scales FIRST-LAST] [--margin METRES] ROOT MAPFOLDER...
//
// The job's lines are read from the bag table below the card's data root ROOT
// (BAGS\BAG.DB, the rows of area ID, 1 by default). For each map scale index
// FIRST..LAST (3-8 by default: the moving map's scales) the frames covering
// the job and METRES around it (2500 by default) are written, run-length
// coded, into MAPFOLDER\frames.db; frames of the same key are replaced.
// Paths are this machine's (relative from the current folder) or name a drive.

#include "platform/paradox/TTable.h"
#include "tools/common/HostPath.h"
#include "tools/mapframes/TMapFrames.h"

#include <QGuiApplication>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const Usage =
    "usage: mapframes [--area ID] [--scales FIRST-LAST] [--margin METRES] ROOT MAPFOLDER...\n"
    "  draws a landscape around the job of area ID (bags in ROOT\\BAGS\\BAG.DB) into\n"
    "  the map frames of scales FIRST..LAST (3-8) in each MAPFOLDER\\frames.db\n";

class EUsage : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct TOptions {
    int AreaID = 1;
    int First = 3;
    int Last = 8;
    double Margin = 2500;
    std::string Root;
    std::vector<std::string> MapFolders;
};

TOptions ParseArguments(int argc, char** argv) {
    TOptions o;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        char tail = 0;
        if (arg == "--area" && hasValue) {
            if (std::sscanf(argv[++i], "%d%c", &o.AreaID, &tail) != 1)
                throw EUsage("the area must be a number");
        } else if (arg == "--scales" && hasValue) {
            if (std::sscanf(argv[++i], "%d-%d%c", &o.First, &o.Last, &tail) != 2 || o.First < 0 ||
                o.Last > 8 || o.First > o.Last)
                throw EUsage("the scales must be FIRST-LAST within 0-8");
        } else if (arg == "--margin" && hasValue) {
            if (std::sscanf(argv[++i], "%lf%c", &o.Margin, &tail) != 1 || o.Margin < 0 ||
                o.Margin > 50000)
                throw EUsage("the margin must be 0 to 50000 metres");
        } else if (arg.rfind("-", 0) == 0) {
            throw EUsage("unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() < 2)
        throw EUsage("give the data root and at least one map folder");
    o.Root = HostPath(paths[0]);
    for (std::size_t i = 1; i < paths.size(); ++i)
        o.MapFolders.push_back(HostPath(paths[i]));
    return o;
}

std::vector<TMapFrames::TBagPosition> ReadBags(const std::string& root, int areaID) {
    TTable table(nullptr);
    table.SetTableName(JoinPath(root, "BAGS/BAG.DB"));
    table.SetReadOnly(true);
    table.Open();
    std::vector<TMapFrames::TBagPosition> bags;
    for (table.First(); !table.Eof(); table.Next())
        if (table.FieldByName("AreaID").AsInteger() == areaID)
            bags.push_back({table.FieldByName("LineID").AsInteger(),
                            table.FieldByName("Lati").AsFloat(),
                            table.FieldByName("Longi").AsFloat()});
    table.Close();
    return bags;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::cout << Usage;
            return 0;
        }
    }
    try {
        const TOptions o = ParseArguments(argc, argv);
        // Bitmaps are made with the GUI library's images; no screen is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const TMapFrames frames(ReadBags(o.Root, o.AreaID), o.Margin);
        for (const std::string& folder : o.MapFolders) {
            const int written = frames.Write(folder, o.First, o.Last);
            std::cout << written << " map frames of scales " << o.First << "-" << o.Last
                      << " written to " << folder << "\n";
        }
        return 0;
    } catch (const EUsage& e) {
        std::cerr << "mapframes: " << e.what() << "\n" << Usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "mapframes: " << e.what() << "\n";
        return 1;
    }
}
