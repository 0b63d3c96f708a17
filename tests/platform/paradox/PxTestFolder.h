#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh temporary folder, removed with everything in it at the end.
class PxTestFolder {
public:
    PxTestFolder() {
        char pattern[] = "/tmp/pxtest-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~PxTestFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    PxTestFolder(const PxTestFolder&) = delete;
    PxTestFolder& operator=(const PxTestFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

private:
    std::string path_;
};
