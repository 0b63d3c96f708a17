#pragma once

#include <string>

// A new empty folder under the temporary folder, removed with everything in
// it when the object goes.
class TQLMTestFolder {
public:
    TQLMTestFolder();
    ~TQLMTestFolder();
    TQLMTestFolder(const TQLMTestFolder&) = delete;
    TQLMTestFolder& operator=(const TQLMTestFolder&) = delete;

    const std::string& Path() const noexcept { return path_; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
