#pragma once
// The Login window's way back from the login waiting state, for the account server's refusals
// and for the user's click on the dim layer, on its controls by name. Both run on the
// user-interface thread and return only when their effects have ended and the user has closed
// the box; meanwhile a nested event loop runs.

#include <optional>

#include "account/AccountProtocol.h"
#include "ui/WindowContext.h"

namespace tessarin {

// Back to the login view: the preview's name label is hidden, the dim layer fades out, the box
// shows when there is one, the preview slides back to its place in the login view and the login
// button is enabled again, in this order.
void LeaveLoginWaiting(WindowContext& context, const std::optional<StatusMessage>& box);

// A modal box owned by the Login window, with the information icon and an OK button.
void ShowLoginMessage(WindowContext& context, const StatusMessage& box);

}  // namespace tessarin
