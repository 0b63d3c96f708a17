#include "platform/os/EOSError.h"

#include <cstring>

// Builds "<what> <path>", adding ": " and the strerror message only when the code is nonzero.
std::string EOSError::Describe(std::string_view what, std::string_view path, int code) {
    std::string text(what);
    text += ' ';
    text += path;
    if (code != 0) {
        text += ": ";
        text += std::strerror(code);
    }
    return text;
}
