#pragma once
// The signed-in user as the channel passes them on to plugins and the account server. The
// channel reads the five texts at the moment it handles each message, so it holds them by
// reference; the program points them at the user record of its account state, which the
// channel does not otherwise know.

#include "platform/Types.h"

namespace tessarin {

// Every text must outlive the channel that reads it.
struct ChannelUser {
    const Text& idx;  // the user's index on the account server; "-1" while nobody is signed in
    const Text& nam;  // display name
    const Text& usr;  // account name
    const Text& eml;  // e-mail address
    const Text& qq;   // QQ number
};

}  // namespace tessarin
