/*
 * Splits a byte stream into brace-delimited objects with a scanner whose state outlives each call.
 * At depth 0, Feed skips to an opening brace, then scans until the depth is 0 again, the input
 * ends or the size limit is passed. An object cut off by the end of input waits in pending_ for
 * the next Feed.
 */
#include "platform/components/MessageFramer.h"

namespace tessarin {

void MessageFramer::Reset() {
    pending_.clear();
    depth_ = 0;
    inString_ = false;
    escaped_ = false;
}

bool MessageFramer::Feed(std::string_view bytes, std::vector<Text>& messages) {
    bool withinLimit = true;
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        if (depth_ == 0) {
            // Outside any object: skip to the next opening brace.
            const std::size_t open = bytes.find('{', i);
            if (open == std::string_view::npos)
                break;
            i = open;
        }
        // Inside an object: scan from i, keeping the object's bytes from start.
        const std::size_t start = i;
        bool closed = false;
        bool overflow = false;
        for (; i < size; ++i) {
            // The + 1 counts the byte at i: an object of exactly 1048576 bytes still passes, one
            // byte more does not.
            if (pending_.size() + (i - start) + 1 > kMaxMessageBytes) {
                overflow = true;
                ++i;
                break;
            }
            const char c = bytes[i];
            if (inString_) {
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    inString_ = false;
                }
            } else if (c == '"') {
                inString_ = true;
            } else if (c == '{') {
                ++depth_;
            } else if (c == '}') {
                if (--depth_ == 0) {
                    // Step past the brace so that span includes it.
                    ++i;
                    closed = true;
                    break;
                }
            }
        }
        const std::string_view span = bytes.substr(start, i - start);
        if (overflow) {
            Reset();
            withinLimit = false;
        } else if (closed) {
            if (pending_.empty()) {
                messages.emplace_back(span);
            } else {
                pending_.append(span);
                messages.push_back(std::move(pending_));
                // A moved-from string has unspecified contents, and the next object must start
                // from an empty one.
                pending_.clear();
            }
        } else {
            pending_.append(span);
        }
    }
    return withinLimit;
}

}  // namespace tessarin
