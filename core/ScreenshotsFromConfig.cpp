/*
 * Makes a screenshot taker from the machine configuration, or nothing when no folder is
 * configured.
 */
#include "core/ScreenshotsFromConfig.h"

#include "platform/os/TMachineConfig.h"

#include <algorithm>
#include <cstdlib>

std::unique_ptr<TScreenshots> ScreenshotsFromConfig(const std::string& program) {
    const auto config = TMachineConfig::Current();
    const auto folder = config->Value("SCREENSHOTS");
    if (!folder || folder->empty())
        return nullptr;
    // A missing value reads as 5 seconds. A non-number or a value below 1 becomes 1 second, so "0"
    // gives 1000 ms.
    const int seconds = std::atoi(config->Value("SCREENSHOT_SECONDS").value_or("5").c_str());
    return std::make_unique<TScreenshots>(
        *folder, static_cast<uint32_t>(std::max(1, seconds)) * 1000, program + "-");
}
