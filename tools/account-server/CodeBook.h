#pragma once
// The verification codes the account server has handed out, one per e-mail address.
//
// A code answers only the connection that asked for it and only for its address. It allows
// kMaxWrongTries wrong tries from that connection, after which it is spent; it ends with its
// lifetime. While a code lives (spent or not, its connection open or not), neither its address
// nor its connection gets another one: a guesser gets at most kMaxWrongTries guesses per
// address and lifetime, however often it reconnects. At most kMaxCodes codes live at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "platform/Types.h"

namespace tessarin::accountserver {

class CodeBook {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxWrongTries = 5;
    static constexpr std::size_t kMaxCodes = 1024;

    enum class Verdict { kAccepted, kWrong, kExpired };

    explicit CodeBook(Clock::duration lifetime) : lifetime_(lifetime) {}

    // A fresh 6-digit code for address, asked for by the connection numbered asker; nothing
    // when the address or the asker still has a live code, or kMaxCodes codes live.
    std::optional<Text> Issue(const Text& address, std::uint64_t asker, Clock::time_point now);

    // Checks code for address from the connection numbered caller. kExpired only tells the
    // asker, once, that its code ended (the address may then have a new one); every other
    // miss is kWrong, and only the asker's wrong guesses use up tries.
    Verdict Check(const Text& address, std::uint64_t caller, const Text& code,
                  Clock::time_point now);

    // Forgets the code of address once it has been used.
    void Remove(const Text& address);

  private:
    struct Entry {
        Text code;
        std::uint64_t asker = 0;
        Clock::time_point expires;
        int wrongTriesLeft = kMaxWrongTries;
    };

    void DropExpired(Clock::time_point now);

    Clock::duration lifetime_;
    std::map<Text, Entry> byAddress_;
};

}  // namespace tessarin::accountserver
