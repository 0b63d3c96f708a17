#pragma once

#include "platform/app/TApplication.h"
#include "platform/app/TTimer.h"
#include "platform/gui/TForm.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <string>

// Saves `window` as `name`.png in `folder` and names the file on the output.
inline std::string SaveShot(TForm& window, const std::filesystem::path& folder,
                            const std::string& name) {
    const std::string path = (folder / (name + ".png")).string();
    window.SaveToPng(path);
    std::cout << "screenshot: " << path << std::endl;
    return path;
}

// Runs the application's loop until it ends; a loop still running after `ms`
// fails the test with `why()` and is ended.
inline void RunApplicationWithin(TApplication& app, uint32_t ms,
                                 const std::function<std::string()>& why) {
    TTimer limit(nullptr);
    limit.SetInterval(ms);
    limit.OnTimer = [&](TObject*) {
        ADD_FAILURE() << why();
        app.Terminate();
    };
    app.Run();
}
