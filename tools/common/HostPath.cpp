#include "tools/common/HostPath.h"

#include <cctype>
#include <filesystem>

bool NamesDrive(const std::string& path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string HostPath(const std::string& argument) {
    if (argument.empty() || NamesDrive(argument))
        return argument;
    return std::filesystem::absolute(argument).lexically_normal().string();
}
