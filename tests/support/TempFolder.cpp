/*
 * Creates a uniquely named folder and deletes it recursively, reporting file system failures by an
 * empty path or false.
 */
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tessarin::testing {

TempFolder::TempFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        base = "/tmp";
    Text pattern = (base / "tessarin-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so pattern holds the real name only after
    // success.
    if (mkdtemp(pattern.data()))
        path_ = pattern;
}

TempFolder::~TempFolder() {
    if (!path_.empty())
        RemoveTree(path_);
}

bool RemoveTree(const Text& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    // A path that does not exist is no error for remove_all, so it gives true too.
    return !error;
}

}  // namespace tessarin::testing
