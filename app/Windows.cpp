/*
 * Ties the windows to the shared state and adds their part of leaving.
 */
#include "app/Windows.h"

#include "app/StartUp.h"

namespace tessarin {

Windows::Windows(GlobalState& state)
    : context_{.deployment = state.deployment,
               .account = state.account,
               .plugins = state.plugins,
               .animation = helpers_,
               .windows = platform_,
               .leaveAndExit = [&state] { LeaveAndExit(state); }} {
    // main_ is built from context_, so the link back is set once both exist.
    context_.mainWindow = &main_;
    platform_.SetExtraCaFile(state.deployment.extraCaFile);
    main_.RegisterHandlers(handlers_);
}

Windows& WindowsHolder::For(GlobalState& state) {
    if (!windows_)
        windows_ = std::make_unique<Windows>(state);
    return *windows_;
}

void AddWindowSteps(ProgramSteps& steps, const std::shared_ptr<WindowsHolder>& windows) {
    // The captured shared pointer keeps the holder alive as long as the step. Asking Existing
    // instead of For means that leaving never creates windows.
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
