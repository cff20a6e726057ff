#pragma once
// What the Login window reaches of the main window. The main window (ui/main) implements it and
// the program (app/) puts it in the WindowContext, so the Login window uses the main window
// without including it.

#include "account/AccountOutcomes.h"
#include "platform/Types.h"
#include "platform/components/ClientComponent.h"
#include "widgets/Control.h"

namespace tessarin {

// The main window's name: UiPlatform::LoadWindow(kMainWindowName) loads it (hidden) and runs its
// creation, which makes its components.
inline constexpr char kMainWindowName[] = "Brisola";

class MainWindowAccess {
  public:
    virtual ~MainWindowAccess() = default;

    // The account connection's client component; null while the main window is not loaded.
    // Requests go out with ClientSend on it, and ConnectAccountServerThread connects it.
    virtual ClientComponent* Client() = 0;
    // Who is told the outcomes of the server's login and registration replies, from now on and
    // for every later load of the window; null: nobody (the replies are ignored).
    virtual void SetAccountOutcomes(AccountOutcomes* outcomes) = 0;

    // Runs the profile page's Load with CurrentUser's name, account, QQ number and e-mail.
    virtual void CallProfilePageLoad() = 0;
    // The avatar picture of a QQ number from the avatar service; empty when none arrives. The
    // two requests run on a worker thread while this thread waits in a nested event loop, so
    // windows keep painting; it returns when both have ended (within the requests' time limits).
    virtual Bytes FetchQQAvatar(const Text& qq) = 0;

    // The left pane's avatar and name label.
    virtual ControlRef PictureEX_Profile_Face() const = 0;
    virtual ControlRef TabEX_Profile_Name() const = 0;
};

}  // namespace tessarin
