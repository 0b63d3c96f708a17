#pragma once

#include "platform/rtl/Format.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Translates an operator text through the translate hook; unchanged without one.
// Contexts: 0 general texts, 1 unit abbreviations, 2 button and list captions.
std::string Translate(int32_t context, const std::string& text);

// Shows an operator message through the message hook (the warning form);
// nothing happens while no hook is set. An empty format hides the message.
void ShowMessageArgs(std::string_view format, const std::vector<TVarRec>& args);
template <class... Args>
void ShowMessageFmt(std::string_view format, const Args&... args) {
    ShowMessageArgs(format, std::vector<TVarRec>{TVarRec(args)...});
}
