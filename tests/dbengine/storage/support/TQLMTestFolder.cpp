/*
 * Makes a uniquely named folder under the system temporary folder with mkdtemp, and deletes it
 * recursively on destruction.
 */
#include "tests/dbengine/storage/support/TQLMTestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

TQLMTestFolder::TQLMTestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlmtest-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot make a test folder from " + pattern);
    path_ = buffer.data();
}

TQLMTestFolder::~TQLMTestFolder() {
    // The error_code overloads keep the destructor from throwing; failures are ignored.
    std::error_code ignored;
    // Read-only files made by a test must not keep the folder alive.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}
