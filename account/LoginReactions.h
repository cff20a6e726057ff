#pragma once
// What the account dispatcher asks of the Login window. The window implements it; the
// dispatcher calls it on the user-interface thread, one call after the other, and the calls
// marked "waits" return only when their effect has ended (a nested event loop may run meanwhile).

#include "json/JsonObject.h"
#include "platform/Types.h"

namespace tessarin {

class LoginReactions {
  public:
    virtual ~LoginReactions() = default;

    // The refused-login reaction, step by step.
    virtual void HidePreviewName() = 0;
    // Waits: the dim layer fades out and is hidden at the end.
    virtual void FadeDimLayerOut() = 0;
    // Waits: a modal box with the information icon and an OK button, owned by the Login window,
    // until the user has closed it.
    virtual void ShowMessage(const Text& title, const Text& text) = 0;
    // Waits: the preview slides back to its place in the login view.
    virtual void SlidePreviewBack() = 0;
    virtual void EnableLoginButton() = 0;

    // The server accepted the login ("lg_bk" with status "0"); reply is the whole message.
    virtual void CompleteLogin(const JsonObject& reply) = 0;
    // The server registered the user ("rg_bk" with status "0"); reply is the whole message.
    virtual void CompleteRegistration(const JsonObject& reply) = 0;
};

}  // namespace tessarin
