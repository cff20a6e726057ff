// Start-up step 7 as the windows' owner supplies it: the Login window with the main window behind
// it, once, also when a restart's nested start-up has loaded it already.

#include <gtest/gtest.h>

#include "app/StartUp.h"
#include "app/Windows.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

TEST(LoginWindowStep, LoadsTheLoginWindowOnceAndTheOuterRunOfARestartLeavesItAsItIs) {
    testing::TempFolder folder;
    Deployment deployment = testing::MakeOfflineDeployment(folder.Path());
    GlobalState state(deployment);
    auto windows = std::make_shared<WindowsHolder>();
    AddWindowSteps(state.steps, windows);

    // The nested run's step 7, then the outer run's.
    state.steps.LoadLoginWindow(state);
    UiPlatform& platform = windows->Existing()->Platform();
    ASSERT_TRUE(platform.IsWindowLoaded("Login"));
    EXPECT_EQ(platform.Window("Login").GetNumber("Visible"), 1);
    EXPECT_EQ(state.account.CurrentUser.idx, "-1");
    EXPECT_TRUE(platform.IsWindowLoaded(kMainWindowName));
    EXPECT_EQ(platform.Window(kMainWindowName).GetNumber("Visible"), 0);
    UiWindow* first = platform.Window("Login").Window();
    // A second run of the creation would set idx back to "-1".
    state.account.CurrentUser.idx = "7";
    state.steps.LoadLoginWindow(state);
    EXPECT_EQ(platform.Window("Login").Window(), first);
    EXPECT_EQ(state.account.CurrentUser.idx, "7");

    // The windows go before the application does.
    state.steps = {};
    windows.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tessarin
