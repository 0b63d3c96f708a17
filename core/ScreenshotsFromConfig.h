#pragma once

#include "platform/gui/TScreenshots.h"

#include <memory>
#include <string>

// Pictures of the program's windows while it runs, when the machine
// configuration names a folder for them (SCREENSHOTS, every
// SCREENSHOT_SECONDS, default 5); nullptr otherwise. The files start with
// "<program>-".
std::unique_ptr<TScreenshots> ScreenshotsFromConfig(const std::string& program);
