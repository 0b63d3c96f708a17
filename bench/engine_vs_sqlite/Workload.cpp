#include "Workload.h"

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

} // namespace bench
