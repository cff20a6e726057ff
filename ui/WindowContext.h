#pragma once
// What a window's handlers touch of the program. The program (app/) owns every part and hands
// the windows one of these, so the windows reach the program's state without including app/.

#include <functional>

#include "account/AccountState.h"
#include "platform/Deployment.h"
#include "plugins/Plugins.h"
#include "ui/MainWindowAccess.h"
#include "ui/effects/AnimationHelpers.h"
#include "widgets/UiPlatform.h"

namespace tessarin {

struct WindowContext {
    const Deployment& deployment;  // addresses, key text, program folder
    AccountState& account;         // CurrentUser, PtValue, FacePicture
    PluginsState& plugins;         // the loaded plugins
    AnimationHelpers& animation;   // slides, fades, filters and window effects
    UiPlatform& windows;           // loads the windows and finds them and their controls
    // The program's way out (LeaveAndExit): the leave steps, then the process ends. It does not
    // return.
    std::function<void()> leaveAndExit;
    // The main window as the Login window uses it; set by the program once the main window's
    // handlers exist (before any window is loaded).
    MainWindowAccess* mainWindow = nullptr;
};

}  // namespace tessarin
