/*
 * Runs the Login window from its opening until the main window takes over. Creation fills in a
 * remembered login, loads the main window hidden and starts the connection to the account server.
 * Clicks then read the boxes as they stand and pass requests to Send, which needs the main
 * window's client component. The server's answers arrive through the AccountOutcomes overrides: a
 * refusal ends in a message or back in the login view, an acceptance fills the shared AccountState
 * and leads to HandOverToMainWindow. Waiting animations let other handlers run in between, which
 * is why clicks on the dim layer are counted.
 */
#include "ui/login/LoginWindow.h"

#include <cmath>

#include "account/AccountConnection.h"
#include "account/AccountProtocol.h"
#include "account/RememberedLogin.h"
#include "platform/Log.h"
#include "platform/TextConvert.h"
#include "ui/login/LoginInputs.h"
#include "ui/login/LoginReactions.h"
#include "widgets/ControlKinds.h"

namespace tessarin {
namespace {

constexpr char kLoginWindow[] = "Login";

// These must equal the texts the empty login boxes show, because ButtonEX_Login_Click recognises
// an unfilled box by comparing its content with them.
constexpr char kAccountPlaceholder[] = "账号";
constexpr char kPasswordPlaceholder[] = "密码";
constexpr char kCodeSentCaption[] = "已发送";

// The links' colour under the mouse, and their stored one.
constexpr std::uint32_t kLinkHoverColour = 0xffced4da;
constexpr std::uint32_t kLinkColour = 0xff1c89ff;

// The preview's places: in the login view (stored), in the register view, and the length of
// its slide to the middle while a login waits.
constexpr int kPreviewLoginLeft = 425;
constexpr int kPreviewLoginTop = 40;
constexpr int kPreviewRegisterLeft = 120;
constexpr int kPreviewRegisterTop = 90;
constexpr int kPreviewWaitFrames = 50;
// The panels take turns at one place; the one not in use waits beyond the right edge.
constexpr int kPanelShownLeft = 400;
constexpr int kPanelAwayLeft = 700;
constexpr int kViewSwitchFrames = 40;
// Move slots of the preview and the two panels, and the dim layer's filter slot.
constexpr int kPreviewSlot = 1;
constexpr int kLoginPanelSlot = 2;
constexpr int kRegisterPanelSlot = 3;

// Window effects: show, hide sliding down, fade out.
constexpr int kEffectShow = 0;
constexpr int kEffectHide = 1;
constexpr int kEffectFadeOut = 2;

// Hidden together while the window opens or closes with an effect; a further panel has to be
// listed here to follow suit.
constexpr const char* kPanels[] = {"PanelEX_Login", "PanelEX_Register", "PanelEX_Preview"};

// The user is not told when a file of the window's cannot be written; the log keeps why.
void LogIfFailed(const char* what, const Outcome& outcome) {
    if (!outcome)
        LogFailure(what, outcome.Reason());
}

}  // namespace

LoginWindow::LoginWindow(WindowContext& context) : context_(context) {}

ControlRef LoginWindow::Control(const char* name) const {
    return context_.windows.Control(kLoginWindow, name);
}

// Asked for afresh at each use and not kept, since a new load of the main window deletes the old
// component and makes another.
ClientComponent* LoginWindow::Client() const {
    return context_.mainWindow != nullptr ? context_.mainWindow->Client() : nullptr;
}

void LoginWindow::Send(const Text& message) const {
    if (ClientComponent* client = Client())
        ClientSend(*client, message);
}

void LoginWindow::RegisterHandlers(HandlerRegistry& handlers) {
    handlers.AddCreatedHandler("Login_Created", [this] { Login_Created(); });
    handlers.AddQueryCloseHandler("Login_QueryClose", [this] { return Login_QueryClose(); });
    for (const Placeholder& placeholder : kPlaceholders) {
        // The handlers run long after this loop, so each captures its own copy of the box name.
        // For EditEX_Register_Name the registered name is "EditEX_Register_Name_FocusChange".
        const Text box = placeholder.box;
        handlers.AddControlHandler(box + "_FocusChange", [this, box](int gained, int, int, int) {
            EditEX_FocusChange(box, gained);
        });
    }
    for (const char* name : {"TabEX_Login_Register", "TabEX_Login_Forget"}) {
        const Text link = name;
        handlers.AddControlHandler(link + "_Hover", [this, link](int entered, int, int, int) {
            TabEX_Link_Hover(link, entered);
        });
    }
    // These clicks need none of the four handler arguments, so one table of member pointers serves
    // them all. The names must match the window's description exactly.
    const struct {
        const char* handler;
        void (LoginWindow::*click)();
    } clicks[] = {
        {"ButtonEX_Login_Click", &LoginWindow::ButtonEX_Login_Click},
        {"TabEX_Login_Register_Click", &LoginWindow::TabEX_Login_Register_Click},
        {"ButtonEX_Register_Back_Click", &LoginWindow::ButtonEX_Register_Back_Click},
        {"TabEX_Login_Forget_Click", &LoginWindow::TabEX_Login_Forget_Click},
        {"FilterEX_Click", &LoginWindow::FilterEX_Click},
        {"ButtonEX_Register_GetCode_Click", &LoginWindow::ButtonEX_Register_GetCode_Click},
        {"ButtonEX_Register_Click", &LoginWindow::ButtonEX_Register_Click},
        {"ChooseEX_Login_Remember_Click", &LoginWindow::ChooseEX_Login_Remember_Click},
    };
    for (const auto& [handler, click] : clicks) {
        // The init-capture copies the member pointer out of the local table, which is gone by the
        // time a click arrives.
        handlers.AddControlHandler(handler,
                                   [this, click = click](int, int, int, int) { (this->*click)(); });
    }
}

void LoginWindow::Login_Created() {
    const Deployment& deployment = context_.deployment;
    UiPlatform& windows = context_.windows;
    // Set before the main window is loaded below, because its components hand CurrentUser.idx to
    // the local channel as they are built.
    context_.account.CurrentUser.idx = "-1";

    // The dim layer with "Loading..." covers the window while it opens.
    const ControlRef dimLayer = Control("FilterEX");
    dimLayer.SetNumber("Left", 2);
    dimLayer.SetNumber("Visible", 1);
    // All placeholder boxes start in the placeholder colour; the two login boxes change to the
    // typed colour further down if a remembered login is filled in.
    for (const Placeholder& placeholder : kPlaceholders)
        windows.Control(kLoginWindow, placeholder.box)
            .SetNumber("TextColour", static_cast<int>(kPlaceholderColour));
    Control("PictureEX_Background").SetNumber("Left", 2);
    Control("PictureEX_Background").SetNumber("Visible", 1);

    const ControlRef remember = Control("ChooseEX_Login_Remember");
    remember.SetNumber("Checked", LoadRememberChoice(deployment) ? 1 : 0);
    const std::vector<Text> remembered =
        SplitText(LoadEncipheredText(deployment, kRememberedLoginFile, RememberKey(deployment)),
                  kCredentialSeparator);
    // The two parts are the account and the password, joined in that order by
    // ButtonEX_Login_Click. With any other number of parts, or with the remember box off, the
    // placeholders stay.
    if (remembered.size() == 2 && remember.GetNumber("Checked") == 1) {
        const ControlRef user = Control("EditEX_Login_User");
        const ControlRef password = Control("EditEX_Login_Password");
        user.SetText("Content", remembered[0]);
        password.SetText("Content", remembered[1]);
        // The placeholder rule runs on focus changes only, so a box filled from the file gets its
        // colour, and the password its mask, by hand.
        user.SetNumber("TextColour", static_cast<int>(kTypedColour));
        password.SetNumber("TextColour", static_cast<int>(kTypedColour));
        password.SetNumber("InputMode", kMaskedInput);
    }

    // The panels stay out of sight during the opening effect and are shown once that call has
    // returned.
    for (const char* panel : kPanels)
        Control(panel).SetNumber("Visible", 0);
    context_.animation.PlayWindowEffect(windows.Window(kLoginWindow), kEffectShow, 0, true);
    for (const char* panel : kPanels)
        Control(panel).SetNumber("Visible", 1);

    // The main window holds the account connection's component and sets the animation
    // defaults; the Login window goes on without it when it cannot be loaded.
    if (!windows.LoadWindow(kMainWindowName))
        LogFailure("load the main window", windows.LastError());
    // Loaded early for its connection, but kept hidden until HandOverToMainWindow plays its show
    // effect.
    windows.Window(kMainWindowName).SetNumber("Visible", 0);
    // Without a main window there is no client: the Login window still opens, but no connection is
    // started.
    if (ClientComponent* client = Client())
        ConnectAccountServerThread(*client, deployment);

    context_.animation.AnimateFilter(dimLayer, 0, {.wait = true, .toggleVisible = true});
    // The dim layer comes back later for a waiting login; the loading label should not come with
    // it.
    Control("TabEX_Loading").SetNumber("Visible", 0);
    RelateControls(GetControlHandle(Control("PanelEX_Preview")), GetControlHandle(dimLayer));
}

bool LoginWindow::Login_QueryClose() {
    const WindowRef window = context_.windows.Window(kLoginWindow);
    // A window that is already hidden, as when the main window has taken over, is spared the
    // effect; the program's way out below is taken in both cases.
    if (window.GetNumber("Visible") == 1) {
        for (const char* panel : kPanels)
            Control(panel).SetNumber("Visible", 0);
        context_.animation.PlayWindowEffect(window, kEffectHide, 0, true);
    }
    context_.leaveAndExit();
    return true;
}

void LoginWindow::EditEX_FocusChange(const Text& box, int gained) {
    const Placeholder* placeholder = FindPlaceholder(box);
    if (placeholder == nullptr)
        return;
    const ControlRef edit = context_.windows.Control(kLoginWindow, box);
    // Read before the rule is applied: the rule may put the placeholder into an empty box, and
    // that text would then pass for a typed name below.
    const Text typed = edit.GetText("Content");
    ApplyPlaceholderRule(edit, *placeholder, gained != 0);
    // The name typed for a registration shows under the preview's avatar; a name box left
    // empty keeps the last one there.
    if (box == "EditEX_Register_Name" && gained == 0 && !typed.empty())
        Control("TabEX_Preview_Name").SetText("Caption", typed);
}

// Both colours exceed the largest int, so the cast yields a negative number with the same 32 bits:
// 0xff1c89ff becomes -14906881.
void LoginWindow::TabEX_Link_Hover(const Text& link, int entered) {
    context_.windows.Control(kLoginWindow, link)
        .SetNumber("TextColour", static_cast<int>(entered != 0 ? kLinkHoverColour : kLinkColour));
}

void LoginWindow::ButtonEX_Login_Click() {
    const ControlRef user = Control("EditEX_Login_User");
    const ControlRef password = Control("EditEX_Login_Password");
    // One unfilled box is enough to ignore the click, before the button or the preview has
    // changed.
    if (user.GetText("Content") == kAccountPlaceholder ||
        password.GetText("Content") == kPasswordPlaceholder)
        return;
    // Disabled before the first wait, since the nested event loop would otherwise accept a second
    // click and start a second login.
    Control("ButtonEX_Login").SetNumber("Disabled", 1);
    Control("TabEX_Preview_Name").SetNumber("Visible", 1);

    // The preview slides to the middle, then the dim layer comes; the request leaves only after
    // both have ended.
    const WindowRef window = context_.windows.Window(kLoginWindow);
    const ControlRef preview = Control("PanelEX_Preview");
    // Half the free width, with the fraction dropped: a window 701 wide and a preview 160 wide
    // give 270.5, so 270. The top is a quarter of the window's height: 450 gives 112.5, so 112.
    const int middleLeft = static_cast<int>(
        std::trunc((window.GetNumber("Width") - preview.GetNumber("Width")) / 2.0));
    const int middleTop = static_cast<int>(std::trunc(window.GetNumber("Height") / 4.0));
    // Taken before the animations, whose event loop can run FilterEX_Click. Comparing counts needs
    // no reset: earlier clicks are in both numbers, and only one made during the waits makes them
    // differ.
    const std::uint64_t clicksBefore = dimLayerClicks_;
    context_.animation.AnimateMove(preview, {.x = middleLeft,
                                             .y = middleTop,
                                             .slot = kPreviewSlot,
                                             .wait = true,
                                             .frames = kPreviewWaitFrames});
    context_.animation.AnimateFilter(Control("FilterEX"), 1, {.wait = true});
    // A click on the dim layer while it came in has already taken the user back to the login
    // view: the login they cancelled must not go out after all.
    if (dimLayerClicks_ != clicksBefore)
        return;

    // Read after the waits, so the request carries what the boxes hold now and the stored login is
    // the same pair that was sent.
    const Text account = user.GetText("Content");
    const Text typedPassword = password.GetText("Content");
    Send(BuildLoginRequest(account, typedPassword));
    // The login is stored as soon as its request has been passed on, without waiting for the
    // server's answer.
    if (Control("ChooseEX_Login_Remember").GetNumber("Checked") == 1) {
        const Deployment& deployment = context_.deployment;
        LogIfFailed("remember the login",
                    SaveEncipheredText(deployment, kRememberedLoginFile, RememberKey(deployment),
                                       account + kCredentialSeparator + typedPassword));
    }
}

// The three moves are started without wait, each in its own slot. Towards the register view the
// login panel goes to 700, the register panel to 400 and the preview to 120, 90; the way back
// swaps the panels and returns the preview to 425, 40.
void LoginWindow::SwitchView(bool toRegister) {
    AnimationHelpers& animation = context_.animation;
    animation.AnimateMove(Control("PanelEX_Login"),
                          {.x = toRegister ? kPanelAwayLeft : kPanelShownLeft,
                           .slot = kLoginPanelSlot,
                           .frames = kViewSwitchFrames});
    animation.AnimateMove(Control("PanelEX_Register"),
                          {.x = toRegister ? kPanelShownLeft : kPanelAwayLeft,
                           .slot = kRegisterPanelSlot,
                           .frames = kViewSwitchFrames});
    Control("TabEX_Preview_Name").SetNumber("Visible", toRegister ? 1 : 0);
    animation.AnimateMove(Control("PanelEX_Preview"),
                          {.x = toRegister ? kPreviewRegisterLeft : kPreviewLoginLeft,
                           .y = toRegister ? kPreviewRegisterTop : kPreviewLoginTop,
                           .slot = kPreviewSlot,
                           .frames = kViewSwitchFrames});
}

void LoginWindow::TabEX_Login_Register_Click() {
    SwitchView(true);
}

void LoginWindow::ButtonEX_Register_Back_Click() {
    SwitchView(false);
}

void LoginWindow::TabEX_Login_Forget_Click() {
    context_.animation.AnimateFilter(Control("FilterEX"), 1, {});
}

void LoginWindow::FilterEX_Click() {
    // Counted first, so that a login click still held in its animations finds the change when it
    // resumes. The empty box below means that there is no message: the user chose to go back.
    ++dimLayerClicks_;
    LeaveLoginWaiting(context_, std::nullopt);
}

void LoginWindow::ButtonEX_Register_GetCode_Click() {
    // The same check guards the registration itself, so a code can be requested only once the form
    // passes it.
    if (const std::optional<StatusMessage> failed = FailedRegisterCheck(context_.windows)) {
        ShowLoginMessage(context_, *failed);
        return;
    }
    Send(BuildCodeRequest(context_.account.PtValue,
                          Control("EditEX_Register_Email").GetText("Content")));
    const ControlRef button = Control("ButtonEX_Register_GetCode");
    button.SetText("Caption", kCodeSentCaption);
    // Keeps further clicks from requesting another code.
    button.SetNumber("Disabled", 1);
}

void LoginWindow::ButtonEX_Register_Click() {
    if (const std::optional<StatusMessage> failed = FailedRegisterCheck(context_.windows)) {
        ShowLoginMessage(context_, *failed);
        return;
    }
    // The four values are all Text, so the compiler would not notice a swap: the order is code,
    // name, password, email.
    Send(BuildRegistrationRequest(Control("EditEX_Register_Code").GetText("Content"),
                                  Control("EditEX_Register_Name").GetText("Content"),
                                  Control("EditEX_Register_Password").GetText("Content"),
                                  Control("EditEX_Register_Email").GetText("Content")));
}

void LoginWindow::ChooseEX_Login_Remember_Click() {
    // Recorded at the click, not at the next login. Login_Created reads the choice back and, when
    // it is off, leaves the boxes alone whatever the login file holds.
    LogIfFailed("record the remember choice",
                SaveRememberChoice(context_.deployment,
                                   Control("ChooseEX_Login_Remember").GetNumber("Checked") == 1));
}

void LoginWindow::LoginCompleted(const JsonObject& reply) {
    CompleteLogin(reply);
}

// The record is filled first because CallProfilePageLoad and the avatar request both read it.
// Fetching the avatar runs a nested event loop, in which an enabled dim layer could still take the
// user back to the login view.
void LoginWindow::CompleteLogin(const JsonObject& reply) {
    // The dim layer stays, but the switch to the main window can no longer be cancelled.
    Control("FilterEX").SetNumber("Disabled", 1);
    AccountState& account = context_.account;
    FillUserRecord(account.CurrentUser, reply);
    MainWindowAccess* main = context_.mainWindow;
    if (main != nullptr)
        main->CallProfilePageLoad();
    // Empty bytes stand for no picture, be it for want of a main window or after a failed
    // download; the hand-over goes on either way.
    account.FacePicture = main != nullptr ? main->FetchQQAvatar(account.CurrentUser.qq) : Bytes();
    HandOverToMainWindow();
}

// The status goes unused; the box alone decides whether a message is shown.
void LoginWindow::LoginRefused(const Text&, const std::optional<StatusMessage>& box) {
    LeaveLoginWaiting(context_, box);
}

void LoginWindow::RegistrationCompleted(const JsonObject& reply) {
    CompleteRegistration(reply);
}

void LoginWindow::CompleteRegistration(const JsonObject& reply) {
    const Deployment& deployment = context_.deployment;
    // The account and password come from the reply, as the registration request carries no
    // account. A failed write is logged and does not hold up the hand-over.
    LogIfFailed(
        "store the registered login",
        SaveEncipheredText(deployment, kRegisteredLoginFile, RememberKey(deployment),
                           reply.GetText("usr") + kCredentialSeparator + reply.GetText("pwd")));
    // No avatar is fetched on this path, so the hand-over shows FacePicture as it stands.
    FillUserRecord(context_.account.CurrentUser, reply);
    HandOverToMainWindow();
}

void LoginWindow::HandOverToMainWindow() {
    const UiPlatform& windows = context_.windows;
    const AccountState& account = context_.account;
    const MainWindowAccess* main = context_.mainWindow;
    // Faces and names are set in both windows before any effect plays, so the main window is
    // complete when it appears.
    Control("PictureEX_Preview_Face").SetText("Picture", account.FacePicture);
    if (main != nullptr)
        main->PictureEX_Profile_Face().SetText("Picture", account.FacePicture);
    Control("TabEX_Preview_Name").SetText("Caption", account.CurrentUser.nam);
    if (main != nullptr)
        main->TabEX_Profile_Name().SetText("Caption", account.CurrentUser.nam);
    context_.animation.PlayWindowEffect(windows.Window(kLoginWindow), kEffectFadeOut, 0, true);
    context_.animation.PlayWindowEffect(windows.Window(kMainWindowName), kEffectShow);
}

// Only the message is shown: the register view and its boxes are left as they are for another try.
void LoginWindow::RegistrationRefused(const Text&, const StatusMessage& box) {
    ShowLoginMessage(context_, box);
}

}  // namespace tessarin
