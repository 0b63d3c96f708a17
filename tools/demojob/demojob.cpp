// demojob: writes a seismic job into the job tables of a card, so that the
// cockpit has an area with lines of bags to fly.
//
//   demojob [--area ID] [--name NAME] [--origin LAT,LONG] [--lines N] [--bags N] ROOT
//
// ROOT is the card's data root (the folder holding BAGS\, e.g.
// demo-machine/D/Kestrix, or D:\Kestrix through the drive map). The area's
// lines run north side by side, 200 m apart, from the origin eastwards; each
// has N bags 100 m apart, numbered from 101, the first 150 m north of the
// origin (by default the simulator's start, 49.21, -122.69). Rows of the same
// area are replaced; other areas are left alone.

#include "tools/common/HostPath.h"
#include "tools/demojob/TDemoJob.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

const char* const Usage =
    "usage: demojob [--area ID] [--name NAME] [--origin LAT,LONG] [--lines N] [--bags N] ROOT\n"
    "  writes an area whose lines of bags run north from the origin into the job\n"
    "  tables (BAGS\\AREAS.DB, BAGS\\BAG.DB) below the card's data root ROOT;\n"
    "  the area's rows already there are replaced\n";

int Number(const std::string& text, const char* what) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value <= 0)
        throw std::invalid_argument(std::string(what) + " must be a positive number: " + text);
    return value;
}

void Origin(const std::string& text, TDemoJob& job) {
    double lati = 0, longi = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%lf,%lf%c", &lati, &longi, &tail) != 2 || lati < -89 ||
        lati > 89 || longi < -180 || longi > 180)
        throw std::invalid_argument("the origin must be LAT,LONG in degrees: " + text);
    job.OriginLati = lati;
    job.OriginLongi = longi;
}

} // namespace

int main(int argc, char** argv) {
    TDemoJob job;
    std::string root;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::cout << Usage;
                return 0;
            }
            const bool hasValue = i + 1 < argc;
            if (arg == "--area" && hasValue)
                job.AreaID = Number(argv[++i], "the area ID");
            else if (arg == "--name" && hasValue)
                job.AreaName = argv[++i];
            else if (arg == "--origin" && hasValue)
                Origin(argv[++i], job);
            else if (arg == "--lines" && hasValue)
                job.Lines = Number(argv[++i], "the number of lines");
            else if (arg == "--bags" && hasValue)
                job.BagsPerLine = Number(argv[++i], "the number of bags");
            else if (arg.rfind("-", 0) != 0 && root.empty())
                root = arg;
            else
                throw std::invalid_argument("unexpected argument " + arg);
        }
        if (root.empty())
            throw std::invalid_argument("no data root given");
        if (job.AreaName.empty() || job.AreaName.size() > 30)
            throw std::invalid_argument("the area name must have 1 to 30 characters");
        job.Write(HostPath(root));
        std::cout << "Area " << job.AreaID << " \"" << job.AreaName << "\": " << job.Lines
                  << " lines of " << job.BagsPerLine << " bags written to " << root << "\n";
        return 0;
    } catch (const std::invalid_argument& e) {
        std::cerr << "demojob: " << e.what() << "\n" << Usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "demojob: " << e.what() << "\n";
        return 1;
    }
}
