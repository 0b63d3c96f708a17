/*
 * Keeps the process-wide lists of registered workloads and reported figures and reads the calling
 * thread's CPU clock. Each list is a function-local static, so registration from other files'
 * static initialisers finds it already built.
 */
#include "Workload.h"

#include <cstring>
#include <ctime>

namespace bench {

namespace {
std::vector<Workload>& Registry() {
    static std::vector<Workload> workloads;
    return workloads;
}

std::vector<Figure>& Figures() {
    static std::vector<Figure> figures;
    return figures;
}
} // namespace

void ReportFigure(const std::string& name, double value) {
    if (Figures().size() >= kMostFigures)
        return;
    Figure figure;
    // Copying at most size-1 bytes keeps the last zero of the zero-initialised name, so longer
    // names are cut at 23 characters.
    std::strncpy(figure.name, name.c_str(), sizeof figure.name - 1);
    figure.value = value;
    Figures().push_back(figure);
}

const std::vector<Figure>& ReportedFigures() {
    return Figures();
}

void RegisterWorkload(Workload workload) {
    Registry().push_back(std::move(workload));
}

const std::vector<Workload>& RegisteredWorkloads() {
    return Registry();
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace bench
