#include "ui/login/LoginReactions.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace tessarin {
namespace {

// The controls of the Login window that a refusal touches, in a stand-in description, with the
// engine on a clock that moves 16 ms each time it is read.
class LoginReactionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        windows_.SetDescriptionFolder(":/login-test/");
        ASSERT_TRUE(windows_.LoadWindow("Login")) << windows_.LastError();
        // As the main window's creation leaves them before any login can be sent.
        animationState_.AnimationDefaults = {1.0f, 11};
    }

    // What a login click leaves while the request waits: the name shown, the preview in the
    // middle, the dim layer in and the button disabled.
    void EnterWaitingState() {
        Control("TabEX_Preview_Name").SetNumber("Visible", 1);
        Control("PanelEX_Preview").SetNumber("Left", 240);
        Control("PanelEX_Preview").SetNumber("Top", 110);
        Control("FilterEX").SetNumber("Visible", 1);
        Control("ButtonEX_Login").SetNumber("Disabled", 1);
    }

    ControlRef Control(const char* name) const { return windows_.Control("Login", name); }

    // What the Login window showed while a box was open.
    struct Seen {
        Text title;
        Text text;
        bool ownedByLogin = false;
        int nameVisible = -1;
        int dimVisible = -1;
        int dimAmount = -1;
        int previewLeft = -1;
        int buttonDisabled = -1;
    };

    // Runs the reaction from the waiting state; a box that opens is read and closed with its OK
    // button.
    std::optional<Seen> React(const std::optional<StatusMessage>& box) {
        EnterWaitingState();
        std::optional<Seen> seen;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (open == nullptr || seen)
                return;
            seen = Seen{open->windowTitle().toStdString(),
                        open->text().toStdString(),
                        open->parentWidget() == windows_.Window("Login").Window(),
                        Control("TabEX_Preview_Name").GetNumber("Visible"),
                        Control("FilterEX").GetNumber("Visible"),
                        Control("FilterEX").GetNumber("EffectAmount"),
                        Control("PanelEX_Preview").GetNumber("Left"),
                        Control("ButtonEX_Login").GetNumber("Disabled")};
            open->button(QMessageBox::Ok)->click();
        });
        watcher.start(5);
        ReactToRefusedLogin(context_, box);
        return seen;
    }

    std::int64_t ticks_ = 0;
    AnimationEngine engine_{AnimationEngine::Options{[this] { return ticks_ += 16; }, 1, true, {}}};
    AnimationState animationState_;
    AnimationHelpers animation_{engine_, animationState_};
    HandlerRegistry handlers_;
    UiPlatform windows_{handlers_};
    Deployment deployment_;
    AccountState account_;
    PluginsState plugins_;
    WindowContext context_{deployment_, account_, plugins_, animation_, windows_, [] {}};
};

TEST_F(LoginReactionsTest, RefusalWithABoxShowsItBetweenTheFadeAndTheSlide) {
    const std::optional<Seen> seen = React(StatusMessage{"登录失败:", "密码不正确。"});
    ASSERT_TRUE(seen) << "no box came";
    EXPECT_EQ(seen->title, "登录失败:");
    EXPECT_EQ(seen->text, "密码不正确。");
    EXPECT_TRUE(seen->ownedByLogin);
    // The name label went first and the dim layer has faded out; the preview has not moved
    // yet and the button waits.
    EXPECT_EQ(seen->nameVisible, 0);
    EXPECT_EQ(seen->dimVisible, 0);
    EXPECT_EQ(seen->dimAmount, 0);
    EXPECT_EQ(seen->previewLeft, 240);
    EXPECT_EQ(seen->buttonDisabled, 1);
}

TEST_F(LoginReactionsTest, EveryRefusalEndsInTheLoginView) {
    for (const std::optional<StatusMessage>& box :
         {std::optional<StatusMessage>{}, std::optional<StatusMessage>{{"登录失败:", "x"}}}) {
        SCOPED_TRACE(box ? "with a box" : "without a box");
        const std::optional<Seen> seen = React(box);
        EXPECT_EQ(seen.has_value(), box.has_value());
        EXPECT_EQ(Control("TabEX_Preview_Name").GetNumber("Visible"), 0);
        EXPECT_EQ(Control("FilterEX").GetNumber("Visible"), 0);
        EXPECT_EQ(Control("PanelEX_Preview").GetNumber("Left"), 425);
        EXPECT_EQ(Control("PanelEX_Preview").GetNumber("Top"), 40);
        EXPECT_EQ(Control("ButtonEX_Login").GetNumber("Disabled"), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

}  // namespace
}  // namespace tessarin
