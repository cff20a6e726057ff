/*
 * Builds the main window's non-visual components, wires its handlers by name and puts its controls
 * in their starting state. Each load of the window runs Brisola_Created, which replaces the
 * components, so pointers obtained from Client() or Components() last only until the next load.
 * MainWindow itself outlives those loads and keeps what must carry over, such as the account
 * outcomes and the load count. Closing plays an effect and then takes the context's way out.
 */
#include "ui/main/MainWindow.h"

#include "platform/Log.h"
#include "ui/main/PluginList.h"
#include "ui/main/ProfileServices.h"

namespace tessarin {

// Members are built in the order the class declares them, not in the order written here: Client
// and LocalServer must stay declared before Account and Channel, which are constructed from them.
MainWindowComponents::MainWindowComponents(WindowContext& context, QObject* window)
    : QObject(window),
      Account(Client, context.account),
      Channel(LocalServer, Client,
              {context.account.CurrentUser.idx, context.account.CurrentUser.nam,
               context.account.CurrentUser.usr, context.account.CurrentUser.eml,
               context.account.CurrentUser.qq}) {
    // The user is not told when the port is taken: the channel then stays closed and nothing
    // else depends on it.
    if (!LocalServer.Listen(context.deployment.localChannelPort)) {
        LogFailure(
            "the local plugin channel is closed",
            "port " + std::to_string(context.deployment.localChannelPort) + " cannot be opened");
    }
    // Here the two connections meet: what the account server sends for plugins goes on to the
    // local channel.
    Account.SetLocalMessageHandler(
        [this](const JsonObject& message) { Channel.ForwardToPlugin(message); });
    Account.AttachHeartbeat(Clock_HeartPackage, context.deployment);
}

MainWindowComponents::~MainWindowComponents() = default;

// The hand-off takes the address of handOffReceiver_, which is therefore declared before it.
MainWindow::MainWindow(WindowContext& context)
    : context_(context), backgroundHandOff_(std::make_shared<WorkerHandOff>(&handOffReceiver_)) {
    context_.windows.SetAddress("ProfilePageAddress", ProfilePageAddress(context_.deployment));
}

MainWindow::~MainWindow() {
    // Background pictures that arrive from now on touch nothing, and the window goes with the
    // handlers it would call.
    backgroundHandOff_->Close();
    context_.windows.UnloadWindow(kMainWindowName);
    // If unloading has freed the window, its child components went too and the QPointer is null,
    // so this does nothing; otherwise they are freed here, while the context still exists.
    delete components_.data();
}

void MainWindow::RegisterHandlers(HandlerRegistry& handlers) {
    handlers.AddCreatedHandler("Brisola_Created", [this] { Brisola_Created(); });
    handlers.AddQueryCloseHandler("Brisola_QueryClose", [this] { return Brisola_QueryClose(); });
    // Passes on only the first of the four arguments. The function is captured by value because
    // the registered handler outlives this call.
    auto add = [&handlers](const char* name, std::function<void(int)> handler) {
        handlers.AddControlHandler(name, [handler](int first, int, int, int) { handler(first); });
    };
    add("PictureEX_Profile_Face_Click", [this](int) { SwitchPage(kProfilePage); });
    add("TabEX_Profile_Name_Click", [this](int) { SwitchPage(kProfilePage); });
    add("PanelEX_Left_Item_1_Click", [this](int) { SwitchPage(kMainPage); });
    add("PanelEX_Left_Item_2_Click", [this](int) { SwitchPage(kCommunityPage); });
    add("PanelEX_Left_Item_3_Click", [this](int) { SwitchPage(kPluginPage); });
    add("PanelEX_Left_Item_1_Hover", [this](int entered) { PanelEX_Left_Item_Hover(1, entered); });
    add("PanelEX_Left_Item_2_Hover", [this](int entered) { PanelEX_Left_Item_Hover(2, entered); });
    add("PanelEX_Left_Item_3_Hover", [this](int entered) { PanelEX_Left_Item_Hover(3, entered); });
    add("TabEX_Profile_Name_Hover", [this](int entered) { TabEX_Profile_Name_Hover(entered); });
    add("ButtonEX_Back_Click", [this](int) { ButtonEX_Back_Click(); });
    add("ButtonEX_Back_Hover", [this](int entered) { ButtonEX_Back_Hover(entered); });
    add("ButtonEX_Refresh_Click", [this](int) { ButtonEX_Refresh_Click(); });
    add("BrowserEX_Profile_PageLoaded", [this](int) { BrowserEX_Profile_PageLoaded(); });
    add("ListEX_Plugins_ItemDoubleClick",
        [this](int row) { RunPluginOfRow(Control("ListEX_Plugins"), context_.plugins, row); });
    add("ListEX_Plugins_Event23",
        [this](int argument) { ClearPluginSelection(Control("ListEX_Plugins"), argument); });
    add("ButtonEX_3_Click", [this](int) { ShowPluginVersions(context_.plugins, Window()); });
    add("ButtonEX_2_Click", [this](int) { ButtonEX_2_Click(); });
}

WindowRef MainWindow::Window() const {
    return context_.windows.Window(kMainWindowName);
}

ControlRef MainWindow::Control(const char* name) const {
    return context_.windows.Control(kMainWindowName, name);
}

// Login_Created asks for Client() right after loading this window, so the components must exist by
// then.
void MainWindow::Brisola_Created() {
    // The components come with the window: a new load makes new ones, and the old ones (of a
    // window that was unloaded) go first, so that the new server can take the port.
    ++windowLoads_;
    delete components_.data();
    // The loaded window becomes the parent: freeing it frees the components and clears the
    // QPointer, which the null checks in this class rely on.
    components_ = new MainWindowComponents(context_, Window().Window());
    // A new AccountConnection has not been given the outcomes yet; those set before this load are
    // passed on.
    if (outcomes_ != nullptr)
        components_->Account.SetOutcomes(outcomes_);

    context_.animation.State().AnimationDefaults = {1.0f, 11};
    Control("PictureEX_Background").SetNumber("Left", 0);
    Control("PanelEX_Left_Item_Cover")
        .SetNumber("Top", Control("PanelEX_Left_Item_1").GetNumber("Top"));
    // The Back tab collapsed to a strip, and out of sight at the left edge.
    Control("ButtonEX_Back").SetText("Caption", "");
    Control("ButtonEX_Back").SetNumber("Width", 10);
    const ControlRef back = Control("PanelEX_Left_Back");
    // A pane 200 wide goes to -200, which puts its right edge at 0.
    back.SetNumber("Left", -back.GetNumber("Width"));
    // Set directly, without SwitchPage, so the number and the strip's position below must agree.
    // The strip moves up 600 per page from 32: page 1 gives 32 - 600 = -568.
    currentPage_ = kMainPage;
    Control("PanelEX_Page").SetNumber("Top", 32 - 600 * kMainPage);
    FillPluginList(Control("ListEX_Plugins"), context_.plugins);
}

bool MainWindow::Brisola_QueryClose() {
    const WindowRef window = Window();
    // The effect plays only for a window that is showing, and before the way out is taken, if one
    // is set.
    if (window.GetNumber("Visible") == 1)
        context_.animation.PlayWindowEffect(window, 1, 0, true);
    if (context_.leaveAndExit)
        context_.leaveAndExit();
    return true;
}

ClientComponent* MainWindow::Client() {
    return components_ ? &components_->Client : nullptr;
}

// Works before or after the window is loaded: the pointer is kept for later loads and also given
// to the present components.
void MainWindow::SetAccountOutcomes(AccountOutcomes* outcomes) {
    outcomes_ = outcomes;
    if (components_)
        components_->Account.SetOutcomes(outcomes);
}

// False without components, so it may be called before the window was ever loaded.
bool MainWindow::SendLeaveMessage() {
    return components_ && components_->Account.SendLeaveMessage();
}

ControlRef MainWindow::PictureEX_Profile_Face() const {
    return Control("PictureEX_Profile_Face");
}

ControlRef MainWindow::TabEX_Profile_Name() const {
    return Control("TabEX_Profile_Name");
}

}  // namespace tessarin
