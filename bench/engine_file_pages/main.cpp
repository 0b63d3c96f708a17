// engine_file_pages FILE...: prints, for each database file, its pages by
// kind and how full they are, e.g. on a file that `engine_vs_sqlite --keep`
// left behind.
#include "PageCensus.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            bench::PageCensus census(argv[i]);
            std::printf("%s\n", argv[i]);
            census.Print(stdout);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            status = 1;
        }
    }
    return status;
}
