/*
 * Saves a PNG of every visible form on Screen() in rounds, each round numbered by a counter that
 * starts at 1. The constructor creates the folder and points the timer's OnTimer at TakeRound, so
 * timed and direct rounds share the counter and the running list in written_. PictureName picks
 * the file name from the form's class, falling back to the form's Name and then to its index.
 */
#include "platform/gui/TScreenshots.h"

#include "platform/gui/TForm.h"
#include "platform/gui/TScreen.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <memory>
#include <system_error>
#include <typeinfo>

TScreenshots::TScreenshots(std::string folder, uint32_t intervalMs, std::string prefix)
    : folder_(std::move(folder)), prefix_(std::move(prefix)) {
    std::error_code ignored;
    // A folder that cannot be created is not reported here.
    std::filesystem::create_directories(folder_, ignored);
    timer_.SetInterval(intervalMs);
    // The timer's handler captures this, which is why the class cannot be copied.
    timer_.OnTimer = [this](TObject*) { TakeRound(); };
}

std::vector<std::string> TScreenshots::TakeRound() {
    std::vector<std::string> paths;
    // The counter goes up before any file is written, so the first round is "-001" and every form
    // in a round shares one number. %03d is a minimum width: round 1000 gives "-1000.png".
    ++round_;
    TScreen& screen = Screen();
    for (int i = 0; i < screen.FormCount(); ++i) {
        TForm* form = screen.Forms(i);
        if (!form->Visible())
            continue;
        char number[16];
        std::snprintf(number, sizeof number, "-%03d.png", round_);
        std::string name = PictureName(*form);
        // With no class name and an empty Name, the third visible form at index 2 is saved as
        // "form2".
        if (name.empty())
            name = "form" + std::to_string(i);
        // For example, folder "shots", prefix "Nav", class TFormMap and round 3 give
        // "shots/NavFormMap-003.png".
        const std::string path =
            (std::filesystem::path(folder_) / (prefix_ + name + number)).string();
        try {
            form->SaveToPng(path);
            // A path is recorded only when SaveToPng returns without throwing.
            paths.push_back(path);
        } catch (const std::exception&) {
            // A picture is a courtesy: the run matters more.
        }
    }
    written_.insert(written_.end(), paths.begin(), paths.end());
    return paths;
}

std::string TScreenshots::PictureName(const TForm& form) {
    int status = 0;
    // The demangled buffer is malloc'd by the runtime, so unique_ptr frees it with std::free. A
    // failed demangle leaves an empty name.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(typeid(form).name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : "";
    // Drops any namespace, so "ui::TFormMap" becomes "TFormMap".
    const std::size_t scope = name.rfind("::");
    if (scope != std::string::npos)
        name.erase(0, scope + 2);
    // "TFormMap" gives "FormMap". The base "TForm", a lone "T" or a name without the leading T
    // fall back to the form's own Name.
    if (name.size() > 1 && name[0] == 'T' && name != "TForm")
        return name.substr(1);
    return form.Name();
}
