#pragma once
// The Login window's handlers: its creation, which also loads the main window hidden and starts
// the connection to the account server; the placeholders and the links' hover colour; the login
// request and its waiting state; the switch between the login and the register view; the code
// and registration requests; the close; and what the account server's answers to a login or a
// registration do here, up to the hand-over to the main window.
//
// Every handler runs on the user-interface thread. Those that wait for an effect or a message
// box return once it has ended, while a nested event loop runs.

#include <cstdint>

#include "account/AccountOutcomes.h"
#include "json/JsonObject.h"
#include "ui/WindowContext.h"
#include "widgets/UiPlatform.h"

namespace tessarin {

class LoginWindow : public AccountOutcomes {
  public:
    // The context must outlive this object.
    explicit LoginWindow(WindowContext& context);

    // Adds every handler the window's description names; the registry then refers to this
    // object.
    void RegisterHandlers(HandlerRegistry& handlers);

    void Login_Created();
    // Ends the program through the context's way out; answers that the window may close.
    bool Login_QueryClose();

    // The placeholder rule of one of the six boxes; gained: 1 when the box took the focus.
    void EditEX_FocusChange(const Text& box, int gained);
    // The links' colour under the mouse; entered: 1 when the mouse came over the link.
    void TabEX_Link_Hover(const Text& link, int entered);

    void ButtonEX_Login_Click();
    void TabEX_Login_Register_Click();
    void ButtonEX_Register_Back_Click();
    void TabEX_Login_Forget_Click();
    void FilterEX_Click();
    void ButtonEX_Register_GetCode_Click();
    void ButtonEX_Register_Click();
    void ChooseEX_Login_Remember_Click();

    // The account server's answers ("lg_bk" and "rg_bk").
    void LoginCompleted(const JsonObject& reply) override;
    void LoginRefused(const Text& status, const std::optional<StatusMessage>& box) override;
    void RegistrationCompleted(const JsonObject& reply) override;
    void RegistrationRefused(const Text& status, const StatusMessage& box) override;

    // A login the server accepted: the user's data filled in, the profile page told, the avatar
    // fetched, and the main window takes over.
    void CompleteLogin(const JsonObject& reply);
    // A registration the server accepted: the new account is stored, the user's data filled in
    // and the main window takes over.
    void CompleteRegistration(const JsonObject& reply);

  private:
    ControlRef Control(const char* name) const;
    // The account connection's client component, on the main window; null while there is none.
    ClientComponent* Client() const;
    // Sends on the account connection; nothing without one.
    void Send(const Text& message) const;
    // Moves the register and login panels and the preview to one view or the other.
    void SwitchView(bool toRegister);
    // Both windows show the user's face and name; the Login window fades out for good and the
    // main window comes.
    void HandOverToMainWindow();

    WindowContext& context_;
    // Counts the clicks on the dim layer, so that a login click can tell that the user left its
    // waiting state before its request went out.
    std::uint64_t dimLayerClicks_ = 0;
};

}  // namespace tessarin
