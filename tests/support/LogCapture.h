#pragma once
// Collects the lines the program logs while the object lives, in place of standard error.

#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/Log.h"
#include "platform/Types.h"

namespace tessarin::testing {

class LogCapture {
  public:
    LogCapture() {
        previous_ = SetLogSink([this](const Text& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { SetLogSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Text> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines that hold every one of the parts.
    std::vector<Text> LinesWith(std::initializer_list<const char*> parts) const {
        std::vector<Text> found;
        for (const Text& line : Lines()) {
            bool all = true;
            for (const char* part : parts)
                all = all && line.find(part) != Text::npos;
            if (all)
                found.push_back(line);
        }
        return found;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Text> lines_;
    LogSink previous_;
};

}  // namespace tessarin::testing
