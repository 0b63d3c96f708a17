// Writes, reads and updates the same keyed table (a raw-data table of fixes)
// through our Paradox engine and through pxlib at 10k and 100k rows, and
// prints `name rows ours_seconds pxlib_seconds ratio`, ratio = ours / pxlib.
// Updates are 20,000 single-row edits in the table: ours find the row by key
// or by row number, pxlib (which has no key search) goes by record number.
// Every table ours writes is read back through pxlib, index included; the run
// fails when pxlib disagrees. The closing lines give how each side's time
// grows from the smaller table to the larger. `--repeat N` runs everything N
// times and keeps each side's fastest time.
#include "FixRows.h"
#include "OurSide.h"
#include "PxlibSide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Folder {
public:
    explicit Folder(const std::string& name) {
        std::string pattern = (fs::temp_directory_path() / ("pxvs-" + name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        path_ = pattern;
    }
    ~Folder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

bool Near(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

void Require(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "paradox_vs_pxlib: %s\n", what.c_str());
        std::exit(1);
    }
}

// pxlib reads the table ours wrote: all rows, the expected values, its index.
void CheckWithPxlib(const std::string& path, int rows, double checksum, const std::string& after) {
    int read = 0;
    double sum = 0;
    Require(PxlibSide::Check(path, read, sum), "pxlib cannot read our table after " + after);
    Require(read == rows && Near(sum, checksum),
            "pxlib reads other values from our table after " + after);
}

struct Figures {
    std::string Name;
    double Ours = 0, Pxlib = 0;
};

using FiguresByName = std::vector<Figures>; // in the order the work is done

void Add(FiguresByName& figures, const char* name, double ours, double pxlib) {
    Require(ours >= 0 && pxlib >= 0, std::string(name) + " failed");
    figures.push_back(Figures{name, ours, pxlib});
}

// The faster of two runs' figures, side by side.
void KeepFastest(FiguresByName& best, const FiguresByName& run) {
    if (best.empty()) {
        best = run;
        return;
    }
    for (size_t i = 0; i < best.size(); ++i) {
        best[i].Ours = std::min(best[i].Ours, run[i].Ours);
        best[i].Pxlib = std::min(best[i].Pxlib, run[i].Pxlib);
    }
}

FiguresByName Run(int rows) {
    Folder ourFolder("ours"), theirFolder("pxlib");
    OurSide ours(ourFolder.Path());
    PxlibSide pxlib(theirFolder.Path());
    double expected = 0;
    for (int id = 1; id <= rows; ++id) {
        expected += FixRows::Checksum(FixRows::Written(id));
    }
    FiguresByName figures;

    Add(figures, "write", ours.Write(rows), pxlib.Write(rows));
    CheckWithPxlib(ours.TablePath(), rows, expected, "writing");

    double ourSum = 0, theirSum = 0;
    Add(figures, "read", ours.Read(ourSum), pxlib.Read(theirSum));
    Require(Near(ourSum, expected) && Near(theirSum, expected), "a reader lost values");

    std::vector<int> order = FixRows::UpdateOrder(static_cast<std::size_t>(rows));
    Add(figures, "update_by_key", ours.UpdateByKey(order), pxlib.UpdateByRecordNumber(order, 0));
    Add(figures, "update_by_position", ours.UpdateByPosition(order),
        pxlib.UpdateByRecordNumber(order, FixRows::kUpdates));

    Require(ours.Read(ourSum) >= 0 && pxlib.Read(theirSum) >= 0 && Near(ourSum, theirSum),
            "the two sides' tables differ after the updates");
    CheckWithPxlib(ours.TablePath(), rows, ourSum, "the updates");
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    if (argc == 3 && std::string(argv[1]) == "--repeat") {
        repeat = std::max(1, std::atoi(argv[2]));
    } else if (argc > 1) {
        std::fprintf(stderr, "usage: %s [--repeat N]\n", argv[0]);
        return std::string(argv[1]) == "--help" ? 0 : 2;
    }
    const std::vector<int> sizes{10'000, 100'000};
    std::printf("name rows ours_seconds pxlib_seconds ratio\n");
    std::vector<FiguresByName> runs;
    for (int rows : sizes) {
        FiguresByName best;
        for (int i = 0; i < repeat; ++i) {
            KeepFastest(best, Run(rows));
        }
        for (const Figures& f : best) {
            std::printf("%s %d %.6f %.6f %.2f\n", f.Name.c_str(), rows, f.Ours, f.Pxlib,
                        f.Pxlib > 0 ? f.Ours / f.Pxlib : 0.0);
        }
        std::fflush(stdout);
        runs.push_back(std::move(best));
    }
    for (size_t i = 0; i < runs.back().size(); ++i) {
        const Figures& small = runs.front()[i];
        const Figures& large = runs.back()[i];
        std::printf("# %s: %dk -> %dk rows, ours x%.1f, pxlib x%.1f\n", large.Name.c_str(),
                    sizes.front() / 1000, sizes.back() / 1000, large.Ours / small.Ours,
                    large.Pxlib / small.Pxlib);
    }
    return 0;
}
