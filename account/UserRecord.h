#pragma once
// One user of the account server, as its replies describe them.

#include "platform/Types.h"

namespace tessarin {

// The six texts of a user, in the order the protocol lists them.
struct UserRecord {
    Text idx;  // the user's index on the server, as text; "-1" while nobody is signed in
    Text nam;  // display name
    Text usr;  // account name
    Text pwd;  // password
    Text eml;  // e-mail address
    Text qq;   // QQ number

    friend bool operator==(const UserRecord&, const UserRecord&) = default;
};

}  // namespace tessarin
