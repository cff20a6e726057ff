#pragma once
// What the account dispatcher reports of the server's login and registration replies. The
// program's Login window implements it and decides what each outcome looks like; the dispatcher
// calls it on the user-interface thread, one call after the other. A call may wait (an effect, a
// modal box) in a nested event loop: replies that arrive meanwhile are reported after it returns.

#include <optional>

#include "account/AccountProtocol.h"
#include "json/JsonObject.h"
#include "platform/Types.h"

namespace tessarin {

class AccountOutcomes {
  public:
    virtual ~AccountOutcomes() = default;

    // "lg_bk" with status "0": the server accepted the login; reply is the whole message.
    virtual void LoginCompleted(const JsonObject& reply) = 0;
    // "lg_bk" with any other status (an absent one reads as empty); box is the message for the
    // status, none for statuses that have no message.
    virtual void LoginRefused(const Text& status, const std::optional<StatusMessage>& box) = 0;
    // "rg_bk" with status "0": the server registered the user; reply is the whole message.
    virtual void RegistrationCompleted(const JsonObject& reply) = 0;
    // "rg_bk" with a status that has a message. Any other status is not reported: nothing
    // happens for it.
    virtual void RegistrationRefused(const Text& status, const StatusMessage& box) = 0;
};

}  // namespace tessarin
