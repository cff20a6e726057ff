// The Login window as loaded from its description, driven through real mouse and key events on
// the real event loop, against the reference account server or a socket that stands in for it.
#include "ui/login/LoginWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "account/RememberedLogin.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/LogCapture.h"
#include "tests/ui/login/FastWindows.h"
#include "tests/ui/main/LocalHttpService.h"
#include "ui/login/LoginInputs.h"
#include "ui/main/MainWindow.h"
#include "widgets/ControlKinds.h"

namespace tessarin {
namespace {

using testing::WaitUntil;

// Every message box that opens while it lives is read and closed with its OK button.
class BoxCloser {
  public:
    BoxCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            seen.push_back(box->windowTitle().toStdString() + " " + box->text().toStdString());
            if (onBox)
                onBox();
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(2);
    }

    std::vector<std::string> seen;  // "title text" of each box, in order
    std::function<void()> onBox;    // runs while each box is open

  private:
    QTimer timer_;
};

class LoginWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(CreateFolder(program_ / "config"));
        deployment_.programFolder = program_.Path();
        deployment_.accountHost = "127.0.0.1";
        deployment_.localChannelPort = 0;
        deployment_.rememberKey = "$kelp$";
        ASSERT_GT(avatars_.Port(), 0);
        deployment_.avatarServiceAddress = avatars_.Address();
        // The two windows wired as the program wires them.
        main_ = std::make_unique<MainWindow>(context_);
        context_.mainWindow = main_.get();
        main_->RegisterHandlers(ui_.handlers);
        login_.RegisterHandlers(ui_.handlers);
        main_->SetAccountOutcomes(&login_);
    }

    void TearDown() override {
        if (ui_.windows.IsWindowLoaded("Login"))
            ui_.windows.UnloadWindow("Login");
        main_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ClientComponent& Client() const { return *main_->Client(); }

    // Starts the reference account server and opens the window connected to it.
    void OpenWithServer() {
        server_ = std::make_unique<testing::AccountServerProcess>(serverData_.Path());
        ASSERT_GT(server_->Port(), 0) << server_->Errors();
        Open(server_->Port());
        // The server pushes a pt_vl as soon as the connection stands.
        ASSERT_TRUE(WaitUntil([&] { return !account_.PtValue.empty(); }, 10000));
    }

    // Opens the window with the account server at port; waits until it can take input.
    void Open(int port) {
        deployment_.accountPort = port;
        ASSERT_TRUE(ui_.windows.LoadWindow("Login")) << ui_.windows.LastError();
        window_ = ui_.windows.Window("Login").Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    }

    ControlRef Control(const char* name) const { return ui_.windows.Control("Login", name); }
    int Number(const char* control, const char* property) const {
        return Control(control).GetNumber(property);
    }
    Text Content(const char* box) const { return Control(box).GetText("Content"); }

    // A left click at a point of the window, as the mouse would make it. A click activates
    // the window as a window manager would (after a message box the test platform leaves no
    // window active).
    void ClickAt(QPoint windowPoint) {
        if (QApplication::activeWindow() != window_ &&
            QApplication::activeModalWidget() == nullptr) {
            window_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
        }
        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, windowPoint);
    }
    // A click at a point of a control, given from its top left (its centre when omitted).
    void Click(const char* control, std::optional<QPoint> offset = std::nullopt) {
        QWidget* widget = Control(control).Resolve();
        ASSERT_NE(widget, nullptr) << control;
        ClickAt(widget->mapTo(window_, offset.value_or(widget->rect().center())));
    }
    void Type(const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // The focus leaves whatever box has it.
    void DropFocus() {
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
    }
    // Clicks the box and types into it.
    void Fill(const char* box, const char* text) {
        Click(box);
        Type(text);
    }

    bool PreviewAt(int left, int top) const {
        return Number("PanelEX_Preview", "Left") == left && Number("PanelEX_Preview", "Top") == top;
    }
    // The login view with nothing waiting: the preview home, the layer gone, the button on.
    ::testing::AssertionResult InLoginView() const {
        if (!PreviewAt(425, 40))
            return ::testing::AssertionFailure() << "preview not at 425,40";
        if (Number("FilterEX", "Visible") != 0)
            return ::testing::AssertionFailure() << "dim layer shown";
        if (Number("ButtonEX_Login", "Disabled") != 0)
            return ::testing::AssertionFailure() << "login button disabled";
        if (Number("TabEX_Preview_Name", "Visible") != 0)
            return ::testing::AssertionFailure() << "name label shown";
        return ::testing::AssertionSuccess();
    }
    bool LoginWaiting() const {
        return PreviewAt(240, 105) && Number("FilterEX", "Visible") == 1 &&
               Number("FilterEX", "EffectAmount") == 100 &&
               Number("ButtonEX_Login", "Disabled") == 1 &&
               Number("TabEX_Preview_Name", "Visible") == 1;
    }

    testing::ApplicationFirst application_;
    testing::TempFolder program_;
    testing::TempFolder serverData_;
    std::unique_ptr<testing::AccountServerProcess> server_;
    Deployment deployment_;
    testing::FastWindows ui_;
    AccountState account_;
    PluginsState plugins_;
    testing::LocalHttpService avatars_;
    // An account server that refuses every connection.
    const int nowhere_ = testing::RefusedPort();
    int leaves_ = 0;
    WindowContext context_{.deployment = deployment_,
                           .account = account_,
                           .plugins = plugins_,
                           .animation = ui_.animation,
                           .windows = ui_.windows,
                           .leaveAndExit = [this] { ++leaves_; }};
    LoginWindow login_{context_};
    std::unique_ptr<MainWindow> main_;
    UiWindow* window_ = nullptr;
};

TEST_F(LoginWindowTest, OpensConnectedWithTheDimLayerGoneAndEveryBoxAtItsPlaceholder) {
    OpenWithServer();
    EXPECT_EQ(account_.CurrentUser.idx, "-1");
    EXPECT_EQ(window_->geometry().topLeft(), QPoint(50, 50));
    EXPECT_EQ(GetWindowOpacity(GetNativeWindowHandle(ui_.windows.Window("Login"))), 255);
    EXPECT_TRUE(InLoginView());
    EXPECT_EQ(Number("FilterEX", "Left"), 2);
    EXPECT_EQ(Number("TabEX_Loading", "Visible"), 0);
    EXPECT_EQ(Number("PictureEX_Background", "Left"), 2);
    EXPECT_EQ(Number("PictureEX_Background", "Visible"), 1);
    for (const char* panel : {"PanelEX_Login", "PanelEX_Register", "PanelEX_Preview"})
        EXPECT_EQ(Number(panel, "Visible"), 1) << panel;
    for (const Placeholder& placeholder : kPlaceholders) {
        EXPECT_EQ(Content(placeholder.box), placeholder.text) << placeholder.box;
        EXPECT_EQ(static_cast<std::uint32_t>(Number(placeholder.box, "TextColour")),
                  kPlaceholderColour)
            << placeholder.box;
    }
    EXPECT_EQ(Number("ChooseEX_Login_Remember", "Checked"), 0);
    // The main window came with its creation, hidden; it set the animation defaults and holds
    // the client the connection was made on.
    EXPECT_TRUE(ui_.windows.IsWindowLoaded(kMainWindowName));
    EXPECT_EQ(ui_.windows.Window(kMainWindowName).GetNumber("Visible"), 0);
    EXPECT_EQ(ui_.animationState.AnimationDefaults.FrameFactor, 1.0f);
    EXPECT_TRUE(Client().IsConnected());
    // The preview now lies right above the dim layer, so that it shows over it while a login
    // waits.
    const QObjectList& stacked = window_->children();
    const auto preview = stacked.indexOf(Control("PanelEX_Preview").Resolve());
    EXPECT_EQ(stacked.indexOf(Control("FilterEX").Resolve()) + 1, preview);
}

TEST_F(LoginWindowTest, TheRememberedLoginFillsTheBoxesOnlyWhenTheBoxWasLeftChecked) {
    struct Case {
        const char* name;
        const char* setting;  // nullptr: no setting
        Text stored;          // plain content of "/config/temp"; empty: no file
        const char* key;
        bool filled;
    } cases[] = {
        {"checked", "true", "demo\r\nsecret", "$kelp$", true},
        {"unchecked", "false", "demo\r\nsecret", "$kelp$", false},
        {"other letter case", "TRUE", "demo\r\nsecret", "$kelp$", false},
        {"no setting", nullptr, "demo\r\nsecret", "$kelp$", false},
        {"no file", "true", "", "$kelp$", false},
        {"three pieces", "true", "demo\r\nsec\r\nret", "$kelp$", false},
        {"one piece", "true", "demo", "$kelp$", false},
        {"another key", "true", "demo\r\nsecret", "other", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (ui_.windows.IsWindowLoaded("Login"))
            ui_.windows.UnloadWindow("Login");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RemoveFile(program_ / "config/temp");
        RemoveFile(program_ / "config/settings.ini");
        if (c.setting != nullptr) {
            ASSERT_TRUE(WriteSetting(deployment_, kSettingsFile, "page_login", "login.remember",
                                     c.setting));
        }
        if (!c.stored.empty()) {
            ASSERT_TRUE(SaveEncipheredText(deployment_, kRememberedLoginFile, c.key, c.stored));
        }
        Open(nowhere_);
        EXPECT_EQ(Number("ChooseEX_Login_Remember", "Checked"),
                  c.setting && Text(c.setting) == "true");
        EXPECT_EQ(Content("EditEX_Login_User"), c.filled ? "demo" : "账号");
        EXPECT_EQ(Content("EditEX_Login_Password"), c.filled ? "secret" : "密码");
        EXPECT_EQ(static_cast<std::uint32_t>(Number("EditEX_Login_Password", "TextColour")),
                  c.filled ? kTypedColour : kPlaceholderColour);
        EXPECT_EQ(Number("EditEX_Login_Password", "InputMode"), c.filled ? 2 : 0);
        if (c.filled) {
            // The focus leaves a remembered account as it is.
            Click("EditEX_Login_User");
            EXPECT_EQ(Content("EditEX_Login_User"), "demo");
        }
    }
}

TEST_F(LoginWindowTest, PlaceholdersGoWithTheFocusAndComeBackToEmptyBoxes) {
    Open(nowhere_);
    ASSERT_TRUE(WaitUntil([&] { return Number("FilterEX", "Visible") == 0; }));
    Click("TabEX_Login_Register");
    ASSERT_TRUE(WaitUntil([&] { return Number("PanelEX_Register", "Left") == 400; }));
    for (const Placeholder& placeholder : kPlaceholders) {
        SCOPED_TRACE(placeholder.box);
        const bool inLogin = Text(placeholder.box).rfind("EditEX_Login", 0) == 0;
        if (inLogin != (Number("PanelEX_Login", "Left") == 400)) {
            Click(inLogin ? "ButtonEX_Register_Back" : "TabEX_Login_Register");
            ASSERT_TRUE(WaitUntil([&] {
                return Number(inLogin ? "PanelEX_Login" : "PanelEX_Register", "Left") == 400;
            }));
        }
        const int masked = placeholder.masked ? 2 : 0;
        Click(placeholder.box);
        EXPECT_EQ(Content(placeholder.box), "");
        EXPECT_EQ(static_cast<std::uint32_t>(Number(placeholder.box, "TextColour")), kTypedColour);
        EXPECT_EQ(Number(placeholder.box, "InputMode"), masked);
        // Left empty: the placeholder is back, plain.
        DropFocus();
        EXPECT_EQ(Content(placeholder.box), placeholder.text);
        EXPECT_EQ(static_cast<std::uint32_t>(Number(placeholder.box, "TextColour")),
                  kPlaceholderColour);
        EXPECT_EQ(Number(placeholder.box, "InputMode"), 0);
        // What the user typed stays, and so does its look.
        Fill(placeholder.box, "ab");
        DropFocus();
        EXPECT_EQ(Content(placeholder.box), "ab");
        EXPECT_EQ(Number(placeholder.box, "InputMode"), masked);
        // Typed exactly as the placeholder, it counts as empty: the next focus clears it.
        Control(placeholder.box).SetText("Content", placeholder.text);
        Click(placeholder.box);
        EXPECT_EQ(Content(placeholder.box), "");
        DropFocus();
    }
}

TEST_F(LoginWindowTest, TheNameLabelTakesOnlyANameTypedIntoTheNameBox) {
    Open(nowhere_);
    Click("TabEX_Login_Register");
    ASSERT_TRUE(WaitUntil([&] { return Number("PanelEX_Register", "Left") == 400; }));
    EXPECT_EQ(Number("TabEX_Preview_Name", "Visible"), 1);
    EXPECT_EQ(Control("TabEX_Preview_Name").GetText("Caption"), "");
    Fill("EditEX_Register_Name", "Alice");
    EXPECT_EQ(Control("TabEX_Preview_Name").GetText("Caption"), "") << "only at focus loss";
    Click("EditEX_Register_Email");
    EXPECT_EQ(Control("TabEX_Preview_Name").GetText("Caption"), "Alice");
    // It shows under the avatar, in its near-white text.
    QWidget* label = Control("TabEX_Preview_Name").Resolve();
    const QImage shown = window_->grab(QRect(label->mapTo(window_, QPoint(0, 0)), label->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    int textPixels = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            textPixels += c.red() > 220 && c.green() > 220 && c.blue() > 220 ? 1 : 0;
        }
    }
    EXPECT_GT(textPixels, 20);
    // Emptied later, the box shows its placeholder and the label keeps the last name.
    Click("EditEX_Register_Name");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    Click("EditEX_Register_Email");
    EXPECT_EQ(Content("EditEX_Register_Name"), "名字");
    EXPECT_EQ(Control("TabEX_Preview_Name").GetText("Caption"), "Alice");
}

TEST_F(LoginWindowTest, TheRegisterLinkLightsUpUnderTheMouse) {
    Open(nowhere_);
    const ControlRef link = Control("TabEX_Login_Register");
    QTest::mouseMove(window_->windowHandle(), QPoint(100, 300));
    QTest::mouseMove(window_->windowHandle(), link.Resolve()->mapTo(window_, QPoint(5, 5)));
    ASSERT_TRUE(WaitUntil([&] { return link.GetNumber("TextColour") == int(0xffced4da); }));
    QTest::mouseMove(window_->windowHandle(), QPoint(100, 300));
    EXPECT_TRUE(WaitUntil([&] { return link.GetNumber("TextColour") == int(0xff1c89ff); }));
}

TEST_F(LoginWindowTest, ClicksReachTheControlsBeneathThePreviewAndTheFaintPicture) {
    Open(nowhere_);
    // The preview overlaps the account box between the avatar and the box's right end; the
    // faint background picture lies over both panels.
    ClickAt(QPoint(440, 200));
    EXPECT_EQ(QApplication::focusWidget()->parentWidget(), Control("EditEX_Login_User").Resolve());
    EXPECT_EQ(Content("EditEX_Login_User"), "");
    Click("ChooseEX_Login_Remember");
    EXPECT_EQ(Number("ChooseEX_Login_Remember", "Checked"), 1);
    EXPECT_EQ(ReadSetting(deployment_, kSettingsFile, "page_login", "login.remember"), "true");
    Click("ChooseEX_Login_Remember");
    EXPECT_EQ(ReadSetting(deployment_, kSettingsFile, "page_login", "login.remember"), "false");
}

TEST_F(LoginWindowTest, ALoginClickWithAPlaceholderLeftDoesNothing) {
    Open(nowhere_);
    for (const char* filled : {"", "EditEX_Login_User", "EditEX_Login_Password"}) {
        SCOPED_TRACE(filled);
        Control("EditEX_Login_User").SetText("Content", "账号");
        Control("EditEX_Login_Password").SetText("Content", "密码");
        if (*filled != '\0')
            Control(filled).SetText("Content", "x");
        Click("ButtonEX_Login");
        QCoreApplication::processEvents();
        EXPECT_TRUE(InLoginView());
    }
}

TEST_F(LoginWindowTest, AWrongPasswordShowsTheServersMessageAndTheLoginViewComesBack) {
    OpenWithServer();
    Click("ChooseEX_Login_Remember");
    Fill("EditEX_Login_User", "demo");
    Fill("EditEX_Login_Password", "wrong");
    BoxCloser boxes;
    bool waitingWhileBoxOpen = false;
    boxes.onBox = [&] {
        // The box comes after the dim layer has gone and before the preview returns.
        waitingWhileBoxOpen = Number("FilterEX", "Visible") == 0 && PreviewAt(240, 105) &&
                              Number("ButtonEX_Login", "Disabled") == 1;
    };
    Click("ButtonEX_Login");
    ASSERT_TRUE(WaitUntil([&] { return !boxes.seen.empty() && InLoginView(); }, 10000));
    EXPECT_EQ(boxes.seen, std::vector<std::string>{"登录失败: 密码不正确。"});
    EXPECT_TRUE(waitingWhileBoxOpen);
    // With "记住我" checked the refused pair is remembered all the same.
    EXPECT_EQ(LoadEncipheredText(deployment_, kRememberedLoginFile, "$kelp$"), "demo\r\nwrong");

    // Unchecked, a later login leaves the file as it was.
    Click("ChooseEX_Login_Remember");
    Fill("EditEX_Login_Password", "2");
    Click("ButtonEX_Login");
    ASSERT_TRUE(WaitUntil([&] { return boxes.seen.size() == 2 && InLoginView(); }, 10000));
    EXPECT_EQ(LoadEncipheredText(deployment_, kRememberedLoginFile, "$kelp$"), "demo\r\nwrong");
}

// The account server is a socket of the test's that answers only when told to.
class StandInServerTest : public LoginWindowTest {
  protected:
    void SetUp() override {
        LoginWindowTest::SetUp();
        ASSERT_TRUE(peer_.Listening());
        Open(peer_.Port());
        ASSERT_TRUE(peer_.WaitForPeer());
        ASSERT_TRUE(WaitUntil([&] { return Client().IsConnected(); }));
        Fill("EditEX_Login_User", "demo");
        Fill("EditEX_Login_Password", "demo");
    }

    testing::PeerServer peer_;
};

TEST_F(StandInServerTest, TheWaitLastsUntilTheDimLayerIsClicked) {
    Click("ChooseEX_Login_Remember");
    Click("ButtonEX_Login");
    ASSERT_TRUE(LoginWaiting());
    ASSERT_TRUE(WaitUntil([&] { return !peer_.Received().empty(); }));
    EXPECT_EQ(peer_.Received(), R"({"m":"lg_rt","usr":"demo","pwd":"demo","dvc":"Windows"})");
    EXPECT_EQ(LoadEncipheredText(deployment_, kRememberedLoginFile, "$kelp$"), "demo\r\ndemo");
    // No time-out: the wait stands while nothing comes. The layer takes the clicks meant for
    // the controls beneath: this one cancels the wait instead of logging in again.
    testing::Pump(200);
    EXPECT_TRUE(LoginWaiting());
    Click("ButtonEX_Login");
    EXPECT_TRUE(InLoginView());
    testing::Pump(50);
    EXPECT_EQ(peer_.Received(), R"({"m":"lg_rt","usr":"demo","pwd":"demo","dvc":"Windows"})");
    // The preview's name label, shown over the layer, passes a click on it to the layer too.
    Click("ButtonEX_Login");
    ASSERT_TRUE(LoginWaiting());
    Click("TabEX_Preview_Name");
    EXPECT_TRUE(InLoginView());
}

TEST_F(StandInServerTest, ARefusalAfterTheUserLeftTheWaitLeavesNoLayerOverTheWindow) {
    Click("ButtonEX_Login");
    ClickAt(QPoint(100, 300));
    ASSERT_TRUE(InLoginView());
    BoxCloser boxes;
    peer_.Write(R"({"m":"lg_bk","lg_bk_st":"-1"})");
    ASSERT_TRUE(WaitUntil([&] { return !boxes.seen.empty(); }));
    EXPECT_EQ(boxes.seen[0], "登录失败: 这个账号还没有注册。");
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(InLoginView());
    // The next click reaches the box beneath.
    Click("EditEX_Login_User");
    EXPECT_EQ(QApplication::focusWidget()->parentWidget(), Control("EditEX_Login_User").Resolve());
}

TEST_F(StandInServerTest, AnAcceptanceAfterTheUserLeftTheWaitStillSwitchesWindows) {
    Click("ButtonEX_Login");
    ASSERT_TRUE(WaitUntil([&] { return !peer_.Received().empty(); }));
    ClickAt(QPoint(100, 300));
    ASSERT_TRUE(InLoginView());
    // An avatar service that has no answer leaves both faces empty; the switch happens all the
    // same.
    peer_.Write(R"({"m":"lg_bk","lg_bk_st":"0","idx":"7","nam":"Bo","usr":"demo","qq":"42"})");
    ASSERT_TRUE(WaitUntil([&] {
        return ui_.windows.Window("Login").GetNumber("Visible") == 0 &&
               ui_.windows.Window(kMainWindowName).GetNumber("Visible") == 1;
    }));
    EXPECT_EQ(avatars_.Requests(), std::vector<Text>{"/g?b=qq&nk=42&s=5"});
    EXPECT_EQ(account_.FacePicture, "");
    EXPECT_EQ(main_->PictureEX_Profile_Face().GetText("Picture"), "");
    EXPECT_EQ(main_->TabEX_Profile_Name().GetText("Caption"), "Bo");
    EXPECT_EQ(account_.CurrentUser.idx, "7");
}

TEST_F(StandInServerTest, ALoginCancelledWhileTheDimLayerComesInIsNotSent) {
    Click("ChooseEX_Login_Remember");
    // Clicks the layer as soon as it shows, before it has reached its full strength.
    QTimer watcher;
    bool clicked = false;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!clicked && Number("FilterEX", "Visible") == 1 &&
            Number("FilterEX", "EffectAmount") < 100) {
            clicked = true;
            ClickAt(QPoint(100, 300));
        }
    });
    watcher.start(0);
    Click("ButtonEX_Login");
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(InLoginView());
    testing::Pump(100);
    EXPECT_EQ(peer_.Received(), "");
    EXPECT_FALSE(PathExists(program_ / "config/temp"));
}

TEST_F(LoginWindowTest, ALoginWithoutAConnectionWaitsForTheUser) {
    Open(nowhere_);
    Fill("EditEX_Login_User", "demo");
    Fill("EditEX_Login_Password", "demo");
    Click("ButtonEX_Login");
    EXPECT_TRUE(LoginWaiting());
    ClickAt(QPoint(600, 400));
    EXPECT_TRUE(InLoginView());
}

TEST_F(LoginWindowTest, RegisterLinkAndBackSwitchTheViewsAndTheBoxesKeepTheirText) {
    Open(nowhere_);
    Click("TabEX_Login_Register");
    ASSERT_TRUE(WaitUntil([&] { return PreviewAt(120, 90); }));
    EXPECT_EQ(Number("PanelEX_Login", "Left"), 700);
    EXPECT_EQ(Number("PanelEX_Register", "Left"), 400);
    EXPECT_EQ(Number("PanelEX_Register", "Top"), 60);
    EXPECT_EQ(Number("TabEX_Preview_Name", "Visible"), 1);
    Fill("EditEX_Register_Email", "a@b.c");
    Click("ButtonEX_Register_Back");
    ASSERT_TRUE(WaitUntil([&] { return PreviewAt(425, 40); }));
    EXPECT_EQ(Number("PanelEX_Login", "Left"), 400);
    EXPECT_EQ(Number("PanelEX_Register", "Left"), 700);
    EXPECT_EQ(Number("TabEX_Preview_Name", "Visible"), 0);
    EXPECT_EQ(Content("EditEX_Register_Email"), "a@b.c");
}

TEST_F(StandInServerTest, FilesThatCannotBeWrittenAreLoggedWithTheirReasonAndTheLoginGoesOn) {
    testing::LogCapture log;
    ASSERT_TRUE(testing::RemoveTree(program_ / "config"));
    Click("ChooseEX_Login_Remember");
    Click("ButtonEX_Login");
    ASSERT_TRUE(WaitUntil([&] { return !peer_.Received().empty(); }));
    EXPECT_TRUE(LoginWaiting());
    EXPECT_EQ(log.LinesWith({"tessarin: record the remember choice: ", "settings.ini"}).size(), 1u);
    EXPECT_EQ(log.LinesWith({"tessarin: remember the login: ", "config/temp"}).size(), 1u);
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_TRUE(log.LinesWith({"demo"}).empty()) << "no account or password in the log";
}

TEST_F(StandInServerTest, TheRegisterChecksStopAtTheFirstBoxStillAtItsPlaceholder) {
    Click("TabEX_Login_Register");
    ASSERT_TRUE(WaitUntil([&] { return Number("PanelEX_Register", "Left") == 400; }));
    struct Case {
        std::vector<const char*> filled;
        const char* box;
    } cases[] = {
        {{}, "提示: 请先起个名字。"},
        {{"EditEX_Register_Email"}, "提示: 请先起个名字。"},
        {{"EditEX_Register_Name"}, "提示: 请写个密码。"},
        {{"EditEX_Register_Name", "EditEX_Register_Password"}, "提示: 请填个邮箱。"},
    };
    for (const Case& c : cases) {
        for (const Placeholder& placeholder : kPlaceholders)
            Control(placeholder.box).SetText("Content", placeholder.text);
        for (const char* box : c.filled)
            Control(box).SetText("Content", "x");
        for (const char* button : {"ButtonEX_Register_GetCode", "ButtonEX_Register"}) {
            SCOPED_TRACE(std::string(button) + " " + c.box);
            BoxCloser boxes;
            Click(button);
            EXPECT_EQ(boxes.seen, std::vector<std::string>{c.box});
        }
    }
    testing::Pump(50);
    EXPECT_EQ(peer_.Received(), "");
    EXPECT_EQ(Control("ButtonEX_Register_GetCode").GetText("Caption"), "获取");
    EXPECT_EQ(Number("ButtonEX_Register_GetCode", "Disabled"), 0);
}

TEST_F(StandInServerTest, AnUntouchedCodeBoxIsSentAsItsPlaceholder) {
    peer_.Write(R"({"m":"pt_rn","pt_vl":"p1"})");
    ASSERT_TRUE(WaitUntil([&] { return account_.PtValue == "p1"; }));
    Click("TabEX_Login_Register");
    ASSERT_TRUE(WaitUntil([&] { return Number("PanelEX_Register", "Left") == 400; }));
    Fill("EditEX_Register_Name", "Alice");
    Fill("EditEX_Register_Password", "pw");
    Fill("EditEX_Register_Email", "a@b.c");
    peer_.ClearReceived();
    Click("ButtonEX_Register");
    ASSERT_TRUE(WaitUntil([&] { return !peer_.Received().empty(); }));
    EXPECT_EQ(peer_.Received(),
              R"({"m":"cd_ck","cd":"验证码","nam":"Alice","pwd":"pw","eml":"a@b.c"})");
    peer_.ClearReceived();
    Click("ButtonEX_Register_GetCode");
    ASSERT_TRUE(WaitUntil([&] { return !peer_.Received().empty(); }));
    EXPECT_EQ(peer_.Received(), R"({"m":"cd_rt","pt_vl":"p1","eml":"a@b.c"})");
}

TEST_F(LoginWindowTest, ACodeRequestDisablesItsButtonForGoodAndTheRightCodeRegisters) {
    OpenWithServer();
    Click("TabEX_Login_Register");
    ASSERT_TRUE(WaitUntil([&] { return Number("PanelEX_Register", "Left") == 400; }));
    Fill("EditEX_Register_Name", "Alice");
    Fill("EditEX_Register_Password", "pw");
    Fill("EditEX_Register_Email", "alice@example.com");
    Click("ButtonEX_Register_GetCode");
    // The server makes a code only for the pt_vl it pushed to this connection.
    const std::string code = server_->WaitForCode("alice@example.com");
    ASSERT_EQ(code.size(), 6u) << server_->Output();
    EXPECT_EQ(Control("ButtonEX_Register_GetCode").GetText("Caption"), "已发送");
    EXPECT_EQ(Number("ButtonEX_Register_GetCode", "Disabled"), 1);

    BoxCloser boxes;
    Fill("EditEX_Register_Code", code == "000000" ? "111111" : "000000");
    Click("ButtonEX_Register");
    ASSERT_TRUE(WaitUntil([&] { return !boxes.seen.empty(); }, 10000));
    EXPECT_EQ(boxes.seen, std::vector<std::string>{"注册失败: 验证码输入错误。"});
    EXPECT_EQ(Number("ButtonEX_Register_GetCode", "Disabled"), 1);
    EXPECT_EQ(Number("PanelEX_Register", "Left"), 400);

    // The right code registers: the new account is stored (with "记住我" unchecked too), the
    // user's data filled in, and the Login window fades out for good.
    Control("EditEX_Register_Code").SetText("Content", code);
    Click("ButtonEX_Register");
    ASSERT_TRUE(
        WaitUntil([&] { return ui_.windows.Window("Login").GetNumber("Visible") == 0; }, 10000));
    EXPECT_EQ(LoadEncipheredText(deployment_, kRegisteredLoginFile, "$kelp$"),
              "alice@example.com\r\npw");
    EXPECT_EQ(account_.CurrentUser.nam, "Alice");
    EXPECT_EQ(account_.CurrentUser.usr, "alice@example.com");
    EXPECT_NE(account_.CurrentUser.idx, "-1");
    EXPECT_EQ(Control("TabEX_Preview_Name").GetText("Caption"), "Alice");
    // No login has brought an avatar, so both faces receive empty bytes.
    EXPECT_EQ(Control("PictureEX_Preview_Face").GetText("Picture"), "");
    EXPECT_EQ(main_->PictureEX_Profile_Face().GetText("Picture"), "");
    EXPECT_EQ(main_->TabEX_Profile_Name().GetText("Caption"), "Alice");
    EXPECT_TRUE(
        WaitUntil([&] { return ui_.windows.Window(kMainWindowName).GetNumber("Visible") == 1; }));
    EXPECT_TRUE(avatars_.Requests().empty()) << "no avatar is fetched for a registration";
    EXPECT_EQ(boxes.seen.size(), 1u);
}

TEST_F(LoginWindowTest, AnAcceptedLoginHandsTheUserAndTheirAvatarToTheMainWindow) {
    const Bytes face = ReadPictureFile(":/pictures/logo.png");
    ASSERT_FALSE(face.empty());
    avatars_.Answer("/g", 200, R"({"img_url":")" + avatars_.Address() + R"(/face.png"})");
    avatars_.Answer("/face.png", 200, face);
    avatars_.Hold("/face.png");
    OpenWithServer();
    Fill("EditEX_Login_User", "demo");
    Fill("EditEX_Login_Password", "demo");
    // While the avatar comes (the handler waits for it in a nested event loop) the switch can no
    // longer be cancelled: the dim layer stays, shown, and a click on it changes nothing.
    QTimer watcher;
    bool seenWaiting = false;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (seenWaiting || avatars_.Requests().size() < 2 || avatars_.Waiting() != 1)
            return;
        seenWaiting = true;
        EXPECT_EQ(account_.CurrentUser.usr, "demo");
        EXPECT_EQ(Number("FilterEX", "Disabled"), 1);
        ClickAt(QPoint(100, 300));
        testing::Pump(50);
        EXPECT_TRUE(LoginWaiting());
        avatars_.Release();
    });
    watcher.start(5);
    Click("ButtonEX_Login");

    ASSERT_TRUE(WaitUntil([&] {
        return ui_.windows.Window("Login").GetNumber("Visible") == 0 &&
               ui_.windows.Window(kMainWindowName).GetNumber("Visible") == 1;
    }));
    EXPECT_EQ(avatars_.Requests(), (std::vector<Text>{"/g?b=qq&nk=10000&s=5", "/face.png"}));
    EXPECT_EQ(account_.CurrentUser,
              (UserRecord{"0", "Demo", "demo", "demo", "demo@example.com", "10000"}));
    // (Compared as booleans: a mismatch of picture bytes would print them whole.)
    EXPECT_TRUE(account_.FacePicture == face);
    EXPECT_TRUE(Control("PictureEX_Preview_Face").GetText("Picture") == face);
    EXPECT_TRUE(main_->PictureEX_Profile_Face().GetText("Picture") == face);
    EXPECT_EQ(Control("TabEX_Preview_Name").GetText("Caption"), "Demo");
    EXPECT_EQ(main_->TabEX_Profile_Name().GetText("Caption"), "Demo");
    EXPECT_EQ(GetWindowOpacity(GetNativeWindowHandle(ui_.windows.Window("Login"))), 0);
}

TEST_F(LoginWindowTest, ClosingTheVisibleWindowHidesItWithItsEffectThenLeaves) {
    Open(nowhere_);
    Click("WindowEX_Login", QPoint(680 - 15, 15));
    EXPECT_EQ(leaves_, 1);
    EXPECT_EQ(Number("PanelEX_Login", "Visible"), 0);
    EXPECT_EQ(ui_.windows.Window("Login").GetNumber("Visible"), 0);
    EXPECT_EQ(ui_.windows.Window("Login").GetNumber("Top"), 100) << "slid down as it faded";
    EXPECT_EQ(GetWindowOpacity(GetNativeWindowHandle(ui_.windows.Window("Login"))), 0);
}

}  // namespace
}  // namespace tessarin
