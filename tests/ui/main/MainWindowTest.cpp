// The main window's creation, its components, its close and the leave message.

#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include "account/AccountProtocol.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/ui/main/MainWindowFixture.h"

namespace tessarin::testing {
namespace {

using MainWindowTest = MainWindowFixture;

TEST_F(MainWindowTest, CreationShowsPageOneWithThePaneInTheBarOnItemOneAndTheBackTabOut) {
    animationState.AnimationDefaults = {0.0f, 0};
    ASSERT_TRUE(Load());
    EXPECT_EQ(animationState.AnimationDefaults.FrameFactor, 1.0f);
    EXPECT_EQ(animationState.AnimationDefaults.DefaultCurve, 11);
    EXPECT_EQ(main->CurrentPage(), 1);
    EXPECT_EQ(main->PreviousPage(), 0);
    EXPECT_EQ(Get("PanelEX_Page", "Top"), -568);
    EXPECT_EQ(Get("PictureEX_Background", "Left"), 0);
    EXPECT_EQ(Get("PanelEX_Left_Item_Cover", "Top"), 200);
    EXPECT_EQ(Get("PanelEX_Left_Item_Cover", "Alpha"), 230);
    EXPECT_EQ(Get("PanelEX_Left", "Left"), 0);
    EXPECT_EQ(Get("PanelEX_Left_Back", "Left"), -60);
    EXPECT_EQ(Control("ButtonEX_Back").GetText("Caption"), "");
    EXPECT_EQ(Get("ButtonEX_Back", "Width"), 10);
    // Nothing else is touched: the name and the avatar keep their stored content until a login,
    // and the window stays hidden until the Login window shows it.
    EXPECT_EQ(main->TabEX_Profile_Name().GetText("Caption"), "");
    EXPECT_EQ(main->PictureEX_Profile_Face().GetText("Picture"),
              ReadPictureFile(":/pictures/avatar.png"));
    EXPECT_EQ(windows.Window(kMainWindowName).GetNumber("Visible"), 0);
    EXPECT_TRUE(Settled()) << "the creation starts no animation";
}

TEST_F(MainWindowTest, TheMenuShowsItsLabelsWhileItsItemsRestAtAlphaZero) {
    ASSERT_TRUE(Load());
    Show();
    ASSERT_EQ(Get("PanelEX_Left_Item_2", "Alpha"), 0);
    const QImage image = Window()->grab().toImage();
    for (const char* label : {"TabEX_Left_1", "TabEX_Left_2", "TabEX_Left_3"}) {
        SCOPED_TRACE(label);
        ControlWidget* widget = Control(label).Resolve();
        ASSERT_NE(widget, nullptr);
        const QRect box(widget->mapTo(Window(), QPoint(0, 0)), widget->size());
        // The labels' text is #e9ecef on a dark pane: some of its pixels are light.
        int light = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                light += image.pixelColor(x, y).lightness() > 160 ? 1 : 0;
        EXPECT_GT(light, 20);
    }
}

TEST_F(MainWindowTest, ComponentsComeAndGoWithTheWindow) {
    ASSERT_TRUE(Load());
    MainWindowComponents* components = main->Components();
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(main->Client(), &components->Client);
    EXPECT_GT(components->LocalServer.Port(), 0);
    EXPECT_TRUE(components->Clock_HeartPackage.IsRunning());
    EXPECT_EQ(components->Clock_HeartPackage.Interval(), 30000);
    EXPECT_FALSE(components->Client.IsConnected());

    windows.UnloadWindow(kMainWindowName);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->Components(), nullptr);
    EXPECT_EQ(main->Client(), nullptr);
    EXPECT_FALSE(main->SendLeaveMessage());

    // A new load makes new ones, listening again.
    ASSERT_TRUE(Load());
    ASSERT_NE(main->Components(), nullptr);
    EXPECT_GT(main->Components()->LocalServer.Port(), 0);
}

TEST_F(MainWindowTest, HeartbeatGoesOutAtTheDeploymentsInterval) {
    PeerServer server;
    ASSERT_TRUE(server.Listening());
    deployment.accountPort = server.Port();
    deployment.heartbeatIntervalMs = 20;
    ASSERT_TRUE(Load());
    ASSERT_TRUE(ConnectAccountServer(*main->Client(), deployment));
    // "YYYY-MM-DD hh:mm:ss", one after the other with nothing between.
    const QRegularExpression beats(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d){3,}$)");
    EXPECT_TRUE(WaitUntil(
        [&] { return beats.match(QString::fromStdString(server.Received())).hasMatch(); }, 10000))
        << server.Received();
}

TEST_F(MainWindowTest, LeaveMessageGoesOnlyForAnIndexOfZeroOrMore) {
    PeerServer server;
    ASSERT_TRUE(server.Listening());
    deployment.accountPort = server.Port();
    ASSERT_TRUE(Load());
    ASSERT_TRUE(ConnectAccountServer(*main->Client(), deployment));
    ASSERT_TRUE(server.WaitForPeer());
    const struct {
        const char* idx;
        bool sent;
    } cases[] = {{"-1", false}, {"0", true}, {"12", true}, {"-3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idx);
        server.ClearReceived();
        account.CurrentUser.idx = c.idx;
        EXPECT_EQ(main->SendLeaveMessage(), c.sent);
        // A marker sent after it shows that everything before it has arrived.
        ClientSend(*main->Client(), "|");
        ASSERT_TRUE(WaitUntil([&] { return server.Received().find('|') != Text::npos; }));
        EXPECT_EQ(server.Received(),
                  c.sent ? Text(R"({"m":"lve","idx":")") + c.idx + "\"}|" : Text("|"));
    }
}

TEST_F(MainWindowTest, CloseLeavesAfterTheClosingEffectOnlyWhenShown) {
    ASSERT_TRUE(Load());
    const WindowRef window = windows.Window(kMainWindowName);
    // Hidden (before any login): no effect, straight out.
    EXPECT_TRUE(main->Brisola_QueryClose());
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(animationState.WindowAnimation, 0);

    Show();
    const int top = window.GetNumber("Top");
    EXPECT_TRUE(main->Brisola_QueryClose());
    EXPECT_EQ(leaves, 2);
    // The effect had ended when the way out was taken: the window slid down, faded and hid.
    EXPECT_NE(animationState.WindowAnimation, 0);
    EXPECT_FALSE(engine.IsRunning(animationState.WindowAnimation));
    EXPECT_EQ(window.GetNumber("Visible"), 0);
    EXPECT_EQ(window.GetNumber("Top"), top + 50);
}

TEST_F(MainWindowTest, TheFramesCloseButtonClosesTheWindow) {
    ASSERT_TRUE(Load());
    Show();
    auto* frame = Widget<WindowEx>("WindowEX_Main");
    ASSERT_NE(frame, nullptr);
    const QPoint button = frame->ButtonRect(WindowEx::Button::Close).center();
    QTest::mouseClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, button);
    EXPECT_TRUE(WaitUntil([this] { return leaves == 1; }));
}

}  // namespace
}  // namespace tessarin::testing
