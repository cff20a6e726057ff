#pragma once
// The Login window's reactions to the account server's refusals, on its controls by name.
// Both run on the user-interface thread and return only when their effects have ended and the
// user has closed the box; meanwhile a nested event loop runs.

#include <optional>

#include "account/AccountProtocol.h"
#include "ui/WindowContext.h"

namespace tessarin {

// A refused login: the preview's name label is hidden, the dim layer fades out, the box shows
// when there is one, the preview slides back to its place in the login view and the login
// button is enabled again, in this order.
void ReactToRefusedLogin(WindowContext& context, const std::optional<StatusMessage>& box);

// A modal box owned by the Login window, with the information icon and an OK button.
void ShowLoginMessage(WindowContext& context, const StatusMessage& box);

}  // namespace tessarin
