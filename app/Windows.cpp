#include "app/Windows.h"

#include "app/StartUp.h"
#include "platform/Log.h"

namespace tessarin {

Windows::Windows(GlobalState& state)
    : context_{.deployment = state.deployment,
               .account = state.account,
               .plugins = state.plugins,
               .animation = helpers_,
               .windows = platform_,
               .leaveAndExit = [&state] { LeaveAndExit(state); }} {
    context_.mainWindow = &main_;
    platform_.SetExtraCaFile(state.deployment.extraCaFile);
    main_.RegisterHandlers(handlers_);
    login_.RegisterHandlers(handlers_);
    // The server's answers to a login or a registration go to the Login window.
    main_.SetAccountOutcomes(&login_);
}

Windows& WindowsHolder::For(GlobalState& state) {
    if (!windows_)
        windows_ = std::make_unique<Windows>(state);
    return *windows_;
}

void AddWindowSteps(ProgramSteps& steps, const std::shared_ptr<WindowsHolder>& windows) {
    steps.LoadLoginWindow = [windows](GlobalState& state) {
        UiPlatform& platform = windows->For(state).Platform();
        if (platform.LoadWindow("Login"))
            return;
        // Without its first window nothing could end the program.
        LogFailure("load the Login window", platform.LastError());
        LeaveAndExit(state);
    };
    steps.SendLeaveMessage = [windows](GlobalState&) {
        if (Windows* existing = windows->Existing())
            existing->Main().SendLeaveMessage();
    };
    steps.StopAllAnimations = [windows](GlobalState&) {
        if (Windows* existing = windows->Existing())
            existing->StopAllAnimations();
    };
}

}  // namespace tessarin
