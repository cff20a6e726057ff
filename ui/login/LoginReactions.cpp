/*
 * Takes the Login window out of its waiting state after a refused login, step by step with waited
 * animations, and shows the message box used there and by the window's own handlers.
 */
#include "ui/login/LoginReactions.h"

namespace tessarin {
namespace {

constexpr char kLoginWindow[] = "Login";
constexpr int kInformationIcon = 0x40;
// The preview's place in the login view, and the length of its slide back there.
constexpr int kPreviewLeft = 425;
// LoginWindow.cpp repeats 425 and 40 for SwitchView; change both together.
constexpr int kPreviewTop = 40;
constexpr int kPreviewSlideFrames = 50;

}  // namespace

void ShowLoginMessage(WindowContext& context, const StatusMessage& box) {
    ShowMessageBox(box.text, kInformationIcon, box.title, context.windows.Window(kLoginWindow));
}

void ReactToRefusedLogin(WindowContext& context, const std::optional<StatusMessage>& box) {
    const UiPlatform& windows = context.windows;
    windows.Control(kLoginWindow, "TabEX_Preview_Name").SetNumber("Visible", 0);
    context.animation.AnimateFilter(windows.Control(kLoginWindow, "FilterEX"), 0, {.wait = true});
    if (box)
        ShowLoginMessage(context, *box);
    context.animation.AnimateMove(windows.Control(kLoginWindow, "PanelEX_Preview"),
                                  {.x = kPreviewLeft,
                                   .y = kPreviewTop,
                                   .slot = 1,
                                   .wait = true,
                                   .frames = kPreviewSlideFrames});
    // Enabled last: the steps above run nested event loops, in which a click could otherwise start
    // a second login.
    windows.Control(kLoginWindow, "ButtonEX_Login").SetNumber("Disabled", 0);
}

}  // namespace tessarin
