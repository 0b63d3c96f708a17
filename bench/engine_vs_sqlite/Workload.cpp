#include "Workload.h"

#include <ctime>

namespace bench {

namespace {
std::vector<Workload>& Registry() {
    static std::vector<Workload> workloads;
    return workloads;
}
} // namespace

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
