/*
 * Hands operator texts and messages to hooks held in the program globals, and does without them
 * when no hook is set.
 */
#include "core/OperatorText.h"

#include "core/TSkyrowGlobals.h"

std::string Translate(int32_t context, const std::string& text) {
    // The result starts as a copy of the text, so a hook that leaves it alone returns the text
    // unchanged.
    std::string result = text;
    if (Globals().TranslateHook)
        Globals().TranslateHook(context, text, result);
    return result;
}

void ShowMessageArgs(std::string_view format, const std::vector<TVarRec>& args) {
    if (Globals().ShowMessageHook)
        Globals().ShowMessageHook(format, args);
}
