/*
 * Gives each test its own folder, made by mkdtemp from a pattern under the system temp directory,
 * and removes it with everything in it when the object is destroyed. Copying is deleted, so only
 * one object ever removes a given folder. The static Read and Write move whole files as raw bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// A fresh temporary folder, removed with everything in it at the end.
class PxTestFolder {
public:
    PxTestFolder() {
        const std::string pattern =
            (std::filesystem::temp_directory_path() / "pxtest-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy of
        // the pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot make a test folder from " + pattern);
        path_ = name.data();
    }
    ~PxTestFolder() {
        // The error_code overload keeps remove_all from throwing inside a destructor.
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
