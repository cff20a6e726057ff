/*
 * Builds the main window around a deployment whose services all point at refused local ports, so a
 * test reaches a service only after setting its address. MakeMain creates the window object once
 * and hands over the CA file then, so ServeProfilePage has to run before it or Load. Once loaded,
 * controls are looked up by name, and Settled watches the animation handles kept in the shared
 * state.
 */
#include "tests/ui/main/MainWindowFixture.h"

#include <QTest>

#include "platform/Files.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"

namespace tessarin::testing {

MainWindowFixture::MainWindowFixture() {
    const Text nowhere = "https://127.0.0.1:" + std::to_string(RefusedPort());
    deployment.profilePageAddress = nowhere;
    deployment.avatarServiceAddress = nowhere;
    deployment.pictureServiceAddress = nowhere;
    deployment.accountHost = "127.0.0.1";
    deployment.accountPort = RefusedPort();
    deployment.localChannelPort = 0;
    // A negative index stands for nobody logged in: SendLeaveMessage sends nothing for it.
    account.CurrentUser.idx = "-1";
}

MainWindowFixture::~MainWindowFixture() {
    main.reset();
    windows.UnloadWindow(kMainWindowName);
    // No event loop is left to run the deletions posted with deleteLater, so they are carried out
    // here, while the handlers, context and engine still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

MainWindow& MainWindowFixture::MakeMain() {
    // A later call returns the same window object, so a CA file set after the first call is not
    // passed on.
    if (!main) {
        main = std::make_unique<MainWindow>(context);
        context.mainWindow = main.get();
        main->RegisterHandlers(handlers);
        windows.SetExtraCaFile(deployment.extraCaFile);
    }
    return *main;
}

bool MainWindowFixture::Load() {
    MakeMain();
    const bool loaded = windows.LoadWindow(kMainWindowName);
    // EXPECT instead of ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(loaded) << windows.LastError();
    return loaded;
}

Text MainWindowFixture::ServeProfilePage(HttpsTestServer& server) {
    EXPECT_TRUE(server.Running() || server.Start());
    EXPECT_TRUE(
        server.PutFile("/Tessarin/Pages/profile.html",
                       ReadFileBytes(TESSARIN_SOURCE_DIR
                                     "/tools/local-services/web/Tessarin/Pages/profile.html")));
    deployment.profilePageAddress = server.BaseUrl().substr(0, server.BaseUrl().size() - 1);
    deployment.extraCaFile = server.CaFile();
    return server.BaseUrl() + "Tessarin/Pages/profile.html";
}

ControlRef MainWindowFixture::Control(const char* name) const {
    return windows.Control(kMainWindowName, name);
}

int MainWindowFixture::Get(const char* control, const char* property) const {
    return Control(control).GetNumber(property);
}

UiWindow* MainWindowFixture::Window() const {
    return windows.Window(kMainWindowName).Window();
}

void MainWindowFixture::Show() {
    UiWindow* window = Window();
    ASSERT_NE(window, nullptr);
    window->show();
    // Real mouse input needs the window on screen first and active second, so each state is
    // awaited before going on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

bool MainWindowFixture::Settled() const {
    // Slots count from 1, and each has three handles, any of which may still be running.
    for (int slot = 1; slot <= kAnimationSlots; ++slot) {
        if (engine.IsRunning(animationState.SlotAnimation[slot]) ||
            engine.IsRunning(animationState.FilterAnimation[slot]) ||
            engine.IsRunning(animationState.AlphaExAnimation[slot])) {
            return false;
        }
    }
    return !engine.IsRunning(animationState.WindowAnimation);
}

bool MainWindowFixture::WaitSettled() {
    return WaitUntil([this] { return Settled(); });
}

}  // namespace tessarin::testing
