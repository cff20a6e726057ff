#pragma once
// A folder under the system's temporary folder that lives as long as the object.

#include "platform/Types.h"

namespace tessarin::testing {

class TempFolder {
  public:
    // Creates a new empty folder; Path() is empty when that failed.
    TempFolder();
    // Removes the folder with everything in it.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's absolute path, without a trailing "/".
    const Text& Path() const { return path_; }
    // Path() + "/" + relative.
    Text operator/(const Text& relative) const { return path_ + "/" + relative; }

  private:
    Text path_;
};

// Removes path and, for a folder, everything below it; true when nothing is left.
bool RemoveTree(const Text& path);

}  // namespace tessarin::testing
