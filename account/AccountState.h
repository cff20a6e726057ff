#pragma once
// What the program knows about the signed-in user and the account server.

#include "account/UserRecord.h"
#include "platform/Types.h"

namespace tessarin {

struct AccountState {
    // The signed-in user: all empty at start, idx "-1" from the Login window's creation, filled
    // by every successful login or registration and never cleared.
    UserRecord CurrentUser;
    // The last "pt_vl" the server pushed in a "pt_rn" message, echoed in every "cd_rt" request.
    Text PtValue;
    // The user's avatar picture; written only when a login completes.
    Bytes FacePicture;
};

}  // namespace tessarin
