/*
 * Makes command-line paths absolute unless they name a drive, and joins a '/'-separated relative
 * path below a folder using that folder's separator.
 */
#include "tools/common/HostPath.h"

#include <cctype>
#include <filesystem>

bool NamesDrive(const std::string& path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string HostPath(const std::string& argument) {
    if (argument.empty() || NamesDrive(argument))
        return argument;
    // lexically_normal folds "card/../BAGS" into "BAGS" without touching the disk, so the path
    // need not exist.
    return std::filesystem::absolute(argument).lexically_normal().string();
}

std::string JoinPath(const std::string& folder, const std::string& relative) {
    const char separator =
        NamesDrive(folder) || folder.find('\\') != std::string::npos ? '\\' : '/';
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += separator;
    for (char c : relative)
        path += c == '/' ? separator : c;
    return path;
}
