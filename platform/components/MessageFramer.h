#pragma once
// MessageFramer: cuts a TCP byte stream into messages, one complete top-level JSON object each.
//
// TCP keeps no message boundaries: one arrival may hold several messages or part of one. The
// framer keeps what belongs to an unfinished object and hands out each object once its closing
// brace has arrived, in order. Braces inside strings (escaped quotes included) do not count.
// Bytes outside any object (whitespace, stray text, other JSON values) are dropped. An object
// that grows past kMaxMessageBytes is discarded, so a peer cannot make the buffer grow without
// bound; Feed reports it so that the owner can close the connection.

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace tessarin {

class MessageFramer {
  public:
    static constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

    // Takes the bytes of one arrival and appends every object completed by them to messages,
    // in order. False when an object passed kMaxMessageBytes: it was discarded, and the rest of
    // the bytes were scanned as if outside any object.
    bool Feed(std::string_view bytes, std::vector<Text>& messages);

    // Forgets any unfinished object.
    void Reset();

    // Bytes of the unfinished object held back; 0 between objects.
    std::size_t PendingBytes() const { return pending_.size(); }

  private:
    Text pending_;           // the unfinished object so far
    std::size_t depth_ = 0;  // nesting depth of braces; 0 outside any object
    bool inString_ = false;  // inside a string of the current object
    bool escaped_ = false;   // the previous byte was a backslash inside a string
};

}  // namespace tessarin
