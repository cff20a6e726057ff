// The built program as a user meets it: a copy in a temporary program folder with the two example
// plugins, against the test's nginx repository and the reference account server, on an X display
// of its own (Xvfb), driven by real mouse and keyboard input at the window's real places.
#include <gtest/gtest.h>

#include <memory>

#include "account/RememberedLogin.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/app/DesktopSession.h"
#include "tests/support/DeploymentFile.h"
#include "tests/support/HttpsServer.h"

namespace tessarin {
namespace {

using testing::WaitUntil;

// Places in the Login window (window coordinates; its layout is fixed).
constexpr QRect kAccountBox(425, 187, 200, 36);
constexpr QRect kPasswordBox(425, 227, 200, 36);
constexpr QPoint kRememberBox(437, 295);
constexpr QPoint kLoginButton(525, 325);
constexpr QPoint kRegisterLink(605, 277);
constexpr QRect kRegisterName(425, 100, 200, 36);
constexpr QRect kRegisterPassword(425, 140, 200, 36);
constexpr QRect kRegisterEmail(425, 180, 200, 36);
constexpr QRect kRegisterCode(425, 220, 140, 36);
constexpr QPoint kGetCodeButton(594, 238);
constexpr QPoint kRegisterButton(577, 328);
constexpr QPoint kCloseButton(665, 15);
// A place on the dim layer away from the preview.
constexpr QPoint kDimLayer(100, 300);
// Where nothing reacts to the mouse.
constexpr QPoint kNowhere(100, 390);
// The "Loading..." label on the dim layer, and two boxes' insides.
constexpr QRect kLoadingLabel(288, 195, 100, 25);
constexpr QRect kAccountInside = kAccountBox.adjusted(2, 2, -2, -2);
constexpr QRect kPasswordInside = kPasswordBox.adjusted(2, 2, -2, -2);
// The login button.
constexpr QRect kLoginButtonBox(425, 307, 200, 36);
// The middle of the preview's avatar, from the preview's top left, and the preview's places in
// the login and the register view.
constexpr QRect kAvatarMiddle(80, 55, 40, 40);
constexpr QPoint kPreviewAtHome(425, 40);
constexpr QPoint kPreviewInRegisterView(120, 90);
// How long the tests wait for what the program does on a loaded machine.
constexpr int kPatience = 30000;
// Places in the main window: the menu's plugin item, on the plugin page its "Show Versions"
// button and the first row of its list, and the close button.
constexpr QPoint kPluginItem(90, 322);
constexpr QPoint kShowVersions(760, 92);
constexpr QPoint kFirstPluginRow(530, 142);
constexpr QPoint kMainCloseButton(865, 15);

// Whether an edit box shows the accent border (#228be6) it draws while it has the focus.
bool ShowsFocus(const QImage& box) {
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            const QColor c = box.pixelColor(x, y);
            if (c.blue() > 170 && c.red() < 100 && c.green() > 100 && c.green() < 170)
                return true;
        }
    }
    return false;
}

bool AnyBrighterThan(const QImage& image, int level) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > level && c.green() > level && c.blue() > level)
                return true;
        }
    }
    return false;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication();
        ASSERT_TRUE(display_.Start());
        ASSERT_TRUE(https_.Start());
        ASSERT_TRUE(https_.PutFile("config.json",
                                   R"({"update":{"update":"0.1.0"},"program":{},"plugin":{)"
                                   R"("HelloDialog":{"version":"1.0.0"},)"
                                   R"("HostEcho":{"version":"1.0.0"}}})"));
        ASSERT_TRUE(https_.PutFile("plugin/PID.json", R"({"HelloDialog":"example-hello",)"
                                                      R"("HostEcho":"example-host-echo"})"));
        ASSERT_TRUE(
            https_.PutFile("update.exe", "#!/bin/sh\ntouch \"$(dirname \"$0\")/updated\"\n"));
        server_ = std::make_unique<testing::AccountServerProcess>(serverData_.Path());
        ASSERT_GT(server_->Port(), 0) << server_->Errors();
        relay_ = std::make_unique<testing::RecordingRelay>(server_->Port());
        ASSERT_GT(relay_->Port(), 0);

        ASSERT_TRUE(WriteFileBytes(program_ / "tessarin", ReadFileBytes(TESSARIN_TEST_COPY)));
        ASSERT_TRUE(SetExecutable(program_ / "tessarin"));
        for (const char* plugin : {"HelloDialog", "HostEcho"}) {
            const Text file = Text(plugin) + "/" + plugin + ".tqr.dll";
            ASSERT_TRUE(CreateFolder(program_ / ("plugins/" + Text(plugin))));
            ASSERT_TRUE(WriteFileBytes(program_ / "plugins/" + file,
                                       ReadFileBytes(Text(TESSARIN_EXAMPLE_PLUGINS) + "/" + file)));
        }
        // The copy's own folder is its program folder; the test reads the files there too.
        deployment_ = testing::MakeTestDeployment(program_.Path(), https_);
        deployment_.accountPort = relay_->Port();
        WriteTestDeployment();
    }

    void TearDown() override {
        program_process_.Stop();
        if (HasFailure())
            std::cerr << "program output:\n" << ReadFileBytes(program_ / "output.log") << "\n";
    }

    void WriteTestDeployment() {
        ASSERT_TRUE(
            testing::WriteDeploymentFile(program_ / testing::kDeploymentFileName, deployment_));
    }

    // Starts the program and waits until its Login window has opened: at its place, with the
    // "Loading..." layer seen and gone again.
    void StartProgram() {
        ASSERT_TRUE(program_process_.Start(
            {program_ / "tessarin"}, {{"DISPLAY", display_.Name()}, {"QT_QPA_PLATFORM", "xcb"}},
            program_ / "output.log"));
        bool loadingSeen = false;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::optional<QRect> login = desktop_.FindWindow("Login");
                if (!login)
                    return false;
                const QImage label = desktop_.Grab("Login", kLoadingLabel);
                if (label.isNull())
                    return false;
                if (AnyBrighterThan(label, 200))
                    loadingSeen = true;
                login_ = *login;
                return loadingSeen && login->topLeft() == QPoint(50, 50) &&
                       !AnyBrighterThan(label, 128);
            },
            kPatience))
            << "the Login window did not open";
    }

    // Waits until the main window has come in place of the Login window. Its opening effect
    // (a slide up to that place) may still run: clicks on it go through ClickMainUntilWindow.
    void WaitForMainWindow() {
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::optional<QRect> main = desktop_.FindWindow("Brisola");
                if (!main || main->topLeft() != QPoint(50, 50) || desktop_.FindWindow("Login"))
                    return false;
                // Its place once the slide is over, which may not have begun yet.
                main_ = *main;
                return true;
            },
            kPatience))
            << "the main window did not come";
    }
    void ClickMain(QPoint windowPoint) {
        ASSERT_TRUE(desktop_.Click(main_.topLeft() + windowPoint));
    }
    // Clicks places of the main window in turn, the last one twice when asked, until a window
    // titled title shows: the window or a page may still be sliding in, so that a click lands
    // beside its place and the turn is made again. Once that window shows it blocks the main
    // window, so no further click reaches it.
    void ClickMainUntilWindow(std::vector<QPoint> places, const Text& title, bool twice = false) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (std::size_t i = 0; i < places.size(); ++i) {
                    const QPoint at = main_.topLeft() + places[i];
                    if (twice && i + 1 == places.size())
                        desktop_.DoubleClick(at);
                    else
                        desktop_.Click(at);
                }
                return desktop_.WaitForWindow(title, 1000).has_value();
            },
            kPatience))
            << "no window " << title;
    }

    // A point of the Login window on the screen.
    QPoint At(QPoint windowPoint) const { return login_.topLeft() + windowPoint; }
    void ClickLogin(QPoint windowPoint) { ASSERT_TRUE(desktop_.Click(At(windowPoint))); }
    // Clicks an edit box until it shows that it has the focus: a click that comes while the
    // window is still being made active may place the caret before the box has taken the focus,
    // and typing then would go in beside its placeholder.
    void Focus(const QRect& box) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                ClickLogin(box.center());
                return WaitUntil([&] { return ShowsFocus(desktop_.Grab("Login", box)); }, 1000);
            },
            kPatience))
            << "the box at " << box.x() << "," << box.y() << " takes no focus";
    }
    void Fill(const QRect& box, const Text& text) {
        ASSERT_NO_FATAL_FAILURE(Focus(box));
        ASSERT_TRUE(desktop_.Type(text));
    }
    // Waits for the message box with the title and closes it with Return.
    void CloseBox(const Text& title) {
        ASSERT_TRUE(desktop_.WaitForWindow(title)) << "no box " << title;
        ASSERT_TRUE(desktop_.PressKeyIn(title, "Return"));
        ASSERT_TRUE(desktop_.WaitForNoWindow(title));
    }
    // Waits until the button at the point takes clicks again: under the mouse it then shows its
    // hover look instead of the look it had when the mouse was away (a disabled button shows
    // that one).
    void WaitUntilEnabled(QPoint button, const QRect& box, const QImage& away) {
        int moves = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                // A move now and then, in case the button missed the mouse's coming while disabled.
                desktop_.MoveTo(At(button + QPoint(++moves % 2, 0)));
                return desktop_.Grab("Login", box) != away;
            },
            kPatience))
            << "the button stays disabled";
    }
    // The program's exit code once it ended.
    std::optional<int> ExitCode() { return program_process_.WaitForExit(20000); }

    testing::VirtualDisplay display_;
    testing::Desktop desktop_{display_, TESSARIN_X_PROBE};
    testing::HttpsTestServer https_;
    testing::TempFolder serverData_;
    std::unique_ptr<testing::AccountServerProcess> server_;
    std::unique_ptr<testing::RecordingRelay> relay_;
    testing::TempFolder program_;
    Deployment deployment_;
    testing::ChildProcess program_process_;
    QRect login_;
    QRect main_;
};

TEST_F(EndToEndTest, AFirstStartPreparesTheFolderAndClosingTheLoginWindowEndsWithZero) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_TRUE(PathExists(program_ / "config", EntryKind::Folder));
    EXPECT_TRUE(PathExists(program_ / "plugins", EntryKind::Folder));
    EXPECT_EQ(ReadIniValue(program_ / "config/settings.ini", "version", "main"), "0.7.23");
    EXPECT_TRUE(WaitUntil([&] { return PathExists(program_ / "updated"); }, kPatience))
        << "the downloaded updater was started";
    ClickLogin(kCloseButton);
    EXPECT_TRUE(desktop_.WaitForNoWindow("Login"));
    EXPECT_EQ(ExitCode(), 0);
    // Nobody had logged in, so no leave message went out.
    EXPECT_EQ(relay_->ClientBytes().find("lve"), Text::npos);
}

TEST_F(EndToEndTest, AWrongPasswordIsRefusedAndTheRememberedPairComesBackMaskedAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const QImage placeholder = desktop_.Grab("Login", kPasswordInside);
    const QImage buttonLook = desktop_.Grab("Login", kLoginButtonBox);
    ClickLogin(kRememberBox);
    Fill(kAccountBox, "demo");
    Fill(kPasswordBox, "wrong");
    // With the focus elsewhere both boxes show what the user typed, the password masked.
    ASSERT_NO_FATAL_FAILURE(Focus(kAccountBox));
    const QImage typedPassword = desktop_.Grab("Login", kPasswordInside);
    ASSERT_NO_FATAL_FAILURE(Focus(kPasswordBox));
    const QImage typedAccount = desktop_.Grab("Login", kAccountInside);
    EXPECT_NE(typedPassword, placeholder);

    ClickLogin(kLoginButton);
    ASSERT_TRUE(
        relay_->WaitForClientBytes(R"({"m":"lg_rt","usr":"demo","pwd":"wrong","dvc":"Windows"})"));
    CloseBox("登录失败:");
    // The login view comes back with its button enabled: a second click sends again.
    ASSERT_NO_FATAL_FAILURE(WaitUntilEnabled(kLoginButton, kLoginButtonBox, buttonLook));
    ClickLogin(kLoginButton);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const Text sent = relay_->ClientBytes();
            return sent.find("lg_rt", sent.find("lg_rt") + 1) != Text::npos;
        },
        kPatience));
    CloseBox("登录失败:");
    ClickLogin(kCloseButton);
    EXPECT_EQ(ExitCode(), 0);

    // The refused pair was remembered; the next start shows it as typed, the password masked.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(desktop_.MoveTo(At(kNowhere)));
    EXPECT_EQ(desktop_.Grab("Login", kAccountInside), typedAccount);
    EXPECT_EQ(desktop_.Grab("Login", kPasswordInside), typedPassword);
    ClickLogin(kCloseButton);
    EXPECT_EQ(ExitCode(), 0);
}

TEST_F(EndToEndTest, ACodeFromTheServerRegistersANewUser) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const QImage avatar = desktop_.Grab("Login", kAvatarMiddle.translated(kPreviewAtHome));
    ClickLogin(kRegisterLink);
    // The register panel has slid in once the preview has reached its place in that view: the
    // two moves start together and take as long.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return desktop_.Grab("Login", kAvatarMiddle.translated(kPreviewInRegisterView)) ==
                   avatar;
        },
        kPatience));
    Fill(kRegisterName, "Alice");
    Fill(kRegisterPassword, "pw");
    Fill(kRegisterEmail, "alice@example.com");
    ClickLogin(kGetCodeButton);
    ASSERT_TRUE(relay_->WaitForClientBytes(R"("m":"cd_rt")"));
    const std::string code = server_->WaitForCode("alice@example.com");
    ASSERT_EQ(code.size(), 6u) << server_->Output();
    Fill(kRegisterCode, code);
    ClickLogin(kRegisterButton);
    ASSERT_TRUE(relay_->WaitForClientBytes(R"("m":"cd_ck","cd":")" + code));
    ASSERT_NO_FATAL_FAILURE(WaitForMainWindow());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return LoadEncipheredText(deployment_, kRegisteredLoginFile, "$kelp$") ==
                   "alice@example.com\r\npw";
        },
        kPatience));
}

TEST_F(EndToEndTest, TheDemoAccountReachesTheMainWindowRunsAPluginAndLeavesWhenItCloses) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Fill(kAccountBox, "demo");
    Fill(kPasswordBox, "demo");
    ClickLogin(kLoginButton);
    ASSERT_TRUE(
        relay_->WaitForClientBytes(R"({"m":"lg_rt","usr":"demo","pwd":"demo","dvc":"Windows"})"))
        << relay_->ClientBytes();
    ASSERT_NO_FATAL_FAILURE(WaitForMainWindow());

    // The plugin page: the version table, then a double-click that runs HelloDialog.
    ASSERT_NO_FATAL_FAILURE(
        ClickMainUntilWindow({kPluginItem, kShowVersions}, "Table of Plugins Version"));
    CloseBox("Table of Plugins Version");
    ASSERT_NO_FATAL_FAILURE(ClickMainUntilWindow({kFirstPluginRow}, "HelloDialog", true));
    CloseBox("HelloDialog");

    ClickMain(kMainCloseButton);
    EXPECT_TRUE(relay_->WaitForClientBytes(R"({"m":"lve","idx":"0"})"));
    EXPECT_EQ(ExitCode(), 0);
}

TEST_F(EndToEndTest, TheDimLayerCancelsAWaitingLoginAndALateAcceptanceStillOpensTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const QImage buttonLook = desktop_.Grab("Login", kLoginButtonBox);
    Fill(kAccountBox, "demo");
    Fill(kPasswordBox, "demo");
    // The server's answer is held back, so the login waits.
    relay_->HoldServer(true);
    ClickLogin(kLoginButton);
    ASSERT_TRUE(relay_->WaitForClientBytes(R"("m":"lg_rt")"));
    ClickLogin(kDimLayer);
    ASSERT_NO_FATAL_FAILURE(WaitUntilEnabled(kLoginButton, kLoginButtonBox, buttonLook));
    EXPECT_TRUE(desktop_.FindWindow("Login"));
    relay_->HoldServer(false);
    ASSERT_NO_FATAL_FAILURE(WaitForMainWindow());
}

}  // namespace
}  // namespace tessarin
