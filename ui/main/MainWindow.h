#pragma once
// The main window Brisola: its creation, its pages and their navigation, its close, and the three
// components it carries (the account connection's client, the local channel's server and the
// heartbeat clock), which are made with each load of the window and go with it.

#include <QPointer>

#include <memory>

#include "account/AccountConnection.h"
#include "channel/LocalChannel.h"
#include "platform/Thread.h"
#include "platform/components/Clock.h"
#include "platform/components/ServerComponent.h"
#include "ui/MainWindowAccess.h"
#include "ui/WindowContext.h"
#include "ui/main/WorkerHandOff.h"
#include "widgets/UiPlatform.h"

namespace tessarin {

// The window's non-visual components and what the program runs on them. A child of the loaded
// window, so it goes when the window is freed.
class MainWindowComponents : public QObject {
  public:
    // Listens on the deployment's local channel port (a port that cannot be opened leaves the
    // channel closed, and the rest works on), sends a heartbeat at its interval and hands the
    // account server's messages for plugins to the channel.
    MainWindowComponents(WindowContext& context, QObject* window);
    ~MainWindowComponents() override;

    ClientComponent Client;
    ServerComponent LocalServer;
    Clock Clock_HeartPackage;
    AccountConnection Account;
    LocalChannel Channel;
};

class MainWindow : public MainWindowAccess {
  public:
    // The page strip's pages.
    static constexpr int kProfilePage = 0;
    static constexpr int kMainPage = 1;
    static constexpr int kCommunityPage = 2;
    static constexpr int kPluginPage = 3;

    // context must outlive this object; its windows load the description ":/windows/Brisola.json"
    // and its browser opens the deployment's profile page.
    explicit MainWindow(WindowContext& context);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Registers the handlers the window's description names; the registry must be the one the
    // context's windows load from.
    void RegisterHandlers(HandlerRegistry& handlers);

    // MainWindowAccess.
    ClientComponent* Client() override;
    void SetAccountOutcomes(AccountOutcomes* outcomes) override;
    void CallProfilePageLoad() override;
    Bytes FetchQQAvatar(const Text& qq) override;
    ControlRef PictureEX_Profile_Face() const override;
    ControlRef TabEX_Profile_Name() const override;

    // The components of the loaded window; null while it is not loaded.
    MainWindowComponents* Components() const { return components_.data(); }
    // Leaving, step 1: {"m":"lve","idx"} on the account connection when a user is signed in;
    // true when one was due and the window was loaded.
    bool SendLeaveMessage();

    int CurrentPage() const { return currentPage_; }
    int PreviousPage() const { return previousPage_; }
    // Background downloads started and not yet ended.
    int BackgroundLoadsRunning() const;

    // The handlers.
    void Brisola_Created();
    bool Brisola_QueryClose();
    void SwitchPage(int page);
    void ShowLeftPane(int show);
    void ButtonEX_Back_Click();
    void ButtonEX_Back_Hover(int entered);
    void ButtonEX_Refresh_Click();
    void PanelEX_Left_Item_Hover(int item, int entered);
    void TabEX_Profile_Name_Hover(int entered);
    void BrowserEX_Profile_PageLoaded();
    // Starts one download of a random background picture on a worker thread and returns at once.
    void ButtonEX_2_Click();

  private:
    WindowRef Window() const;
    ControlRef Control(const char* name) const;

    WindowContext& context_;
    QPointer<MainWindowComponents> components_;
    AccountOutcomes* outcomes_ = nullptr;
    int windowLoads_ = 0;  // the window's creations so far; tells one load from the next
    int currentPage_ = 0;
    int previousPage_ = 0;
    ThreadHandle backgroundThread_ = 0;  // the last background download's thread; never read
    // Hands finished background pictures to the user-interface thread while this object lives.
    QObject handOffReceiver_;
    std::shared_ptr<WorkerHandOff> backgroundHandOff_;
};

}  // namespace tessarin
