// The program's windows as app/ owns them: the leave steps on the main window's components.

#include <gtest/gtest.h>

#include "account/AccountConnection.h"
#include "app/StartUp.h"
#include "app/Windows.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

// The leave steps run twice: first with no window made, where they must not create one, then with
// a connected main window and a running animation.
TEST(WindowSteps, LeavingSendsTheLeaveMessageOnTheMainWindowAndStopsTheAnimations) {
    testing::PeerServer server;
    ASSERT_TRUE(server.Listening());
    testing::TempFolder folder;
    Deployment deployment = testing::MakeOfflineDeployment(folder.Path());
    deployment.accountPort = server.Port();
    GlobalState state(deployment);
    // The holder starts empty and is handed to the steps before the first call of For, so the
    // steps have to look for windows when they run.
    auto windows = std::make_shared<WindowsHolder>();
    AddWindowSteps(state.steps, windows);
    // No window made yet: the steps have nothing to do.
    state.account.CurrentUser.idx = "0";
    RunLeaveSteps(state);
    EXPECT_EQ(windows->Existing(), nullptr);

    Windows& made = windows->For(state);
    ASSERT_EQ(&windows->For(state), &made);
    ASSERT_TRUE(made.Platform().LoadWindow(kMainWindowName)) << made.Platform().LastError();
    EXPECT_EQ(made.Context().mainWindow, &made.Main());
    ASSERT_TRUE(ConnectAccountServer(*made.Main().Client(), state.deployment));
    // The leave message can only arrive over an established connection, so the test waits for the
    // server to see its peer before it leaves.
    ASSERT_TRUE(server.WaitForPeer());
    const ControlRef strip = made.Platform().Control(kMainWindowName, "PanelEX_Page");
    // With 100000 frames the move is meant to be still under way when the leave steps run, so a
    // strip that stands still afterwards was stopped and had not simply arrived.
    made.Context().animation.AnimateMove(strip, {.y = 5000, .slot = 4, .frames = 100000});
    ASSERT_TRUE(testing::WaitUntil([&] { return strip.GetNumber("Top") != -568; }));

    RunLeaveSteps(state);
    EXPECT_TRUE(testing::WaitUntil([&] { return server.Received() == R"({"m":"lve","idx":"0"})"; }))
        << server.Received();
    const int stoppedAt = strip.GetNumber("Top");
    testing::Pump(50);
    EXPECT_EQ(strip.GetNumber("Top"), stoppedAt) << "the move was stopped";

    // The windows go before the application does.
    state.steps = {};
    // The steps were given this shared pointer and are cleared first, since a copy kept there
    // would hold the windows alive past this reset.
    windows.reset();
    // Objects released with deleteLater go only when their DeferredDelete event is delivered. No
    // event loop runs after this point, so the events are sent by hand; nullptr means for every
    // receiver.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tessarin
