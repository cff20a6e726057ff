/*
 * Makes random codes and checks them against one map keyed by address. Issue adds an entry, Check
 * compares against it and counts down its tries, and an accepted Check leaves it in place, so the
 * caller must end it with Remove. Nothing here locks, so calls must not overlap.
 */
#include "tools/account-server/CodeBook.h"

#include <sodium.h>

#include <cstdio>

namespace tessarin::accountserver {
namespace {

Text FreshCode() {
    char digits[8];
    // The draw is 0 to 999999 and is zero-padded, so 42 becomes "000042".
    std::snprintf(digits, sizeof digits, "%06u", randombytes_uniform(1000000));
    return digits;
}

// Compares in time independent of where the texts differ.
bool SameCode(const Text& a, const Text& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<Text> CodeBook::Issue(const Text& address, std::uint64_t asker,
                                    Clock::time_point now) {
    // Ended codes stay until the table is full, so that their askers still learn they ended.
    if (byAddress_.size() >= kMaxCodes)
        DropExpired(now);
    if (byAddress_.size() >= kMaxCodes)
        return std::nullopt;
    // The whole map is searched because the asker is not its key. An ended entry for this address
    // does not block; the assignment below replaces it and restores its tries.
    for (const auto& [held, entry] : byAddress_) {
        if (now < entry.expires && (held == address || entry.asker == asker))
            return std::nullopt;
    }
    Entry& entry = byAddress_[address];
    entry = Entry{FreshCode(), asker, now + lifetime_};
    return entry.code;
}

CodeBook::Verdict CodeBook::Check(const Text& address, std::uint64_t caller, const Text& code,
                                  Clock::time_point now) {
    const auto found = byAddress_.find(address);
    if (found == byAddress_.end() || found->second.asker != caller)
        return Verdict::kWrong;
    Entry& entry = found->second;
    if (now >= entry.expires) {
        byAddress_.erase(found);
        return Verdict::kExpired;
    }
    // Tested before the comparison, so after five wrong tries even the right code is kWrong.
    if (entry.wrongTriesLeft == 0)
        return Verdict::kWrong;
    if (!SameCode(code, entry.code)) {
        --entry.wrongTriesLeft;
        return Verdict::kWrong;
    }
    return Verdict::kAccepted;
}

void CodeBook::Remove(const Text& address) {
    byAddress_.erase(address);
}

void CodeBook::DropExpired(Clock::time_point now) {
    std::erase_if(byAddress_, [now](const auto& item) { return now >= item.second.expires; });
}

}  // namespace tessarin::accountserver
