/*
 * Keeps one shared port backend per process behind a mutex. It is built lazily from configuration
 * and can be replaced.
 */
#include "platform/portio/TPortAccess.h"

#include "platform/os/TMachineConfig.h"
#include "platform/portio/TPortIOMap.h"

#include <mutex>

namespace {

std::mutex gMutex;
std::shared_ptr<TPortIO> gCurrent; // the machine's ports are one per process

} // namespace

std::shared_ptr<TPortIO> TPortAccess::Current() {
    std::lock_guard lock(gMutex);
    if (!gCurrent) {
        // The lock is held while building, so concurrent first calls build only once. If the build
        // throws, gCurrent stays empty.
        gCurrent = TPortIOMap::FromConfig(*TMachineConfig::Current());
    }
    return gCurrent;
}

void TPortAccess::SetCurrent(std::shared_ptr<TPortIO> io) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(io);
}
