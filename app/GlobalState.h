#pragma once
// The program's shared state: one object, constructed before the start-up and released when the
// process ends. Each module keeps its own part as a struct; the parts stand here in the order the
// program declares its globals, and are constructed and released in that order.

#include <functional>
#include <memory>

#include "account/AccountState.h"
#include "kit/PluginKit.h"
#include "platform/Deployment.h"
#include "plugins/Plugins.h"
#include "repository/RepositoryState.h"

namespace tessarin {

struct GlobalState;

// The steps that later modules supply to the start-up and to leaving. An unset step is skipped.
struct ProgramSteps {
    // Start-up step 6: loads the plugins. When it updated any it may run StartUp once more on
    // the same state (the restart); StartUp allows one nested run.
    std::function<void(GlobalState&)> LoadPlugins;
    // Start-up step 7: loads the Login window. While it is unset nothing can end the message
    // loop, so the program leaves right after the start-up.
    std::function<void(GlobalState&)> LoadLoginWindow;
    // Leaving, step 1: the leave message, sent when a user is logged in.
    std::function<void(GlobalState&)> SendLeaveMessage;
    // Leaving, step 2: every plugin library is released.
    std::function<void(GlobalState&)> UnloadPlugins;
    // Leaving, step 3: the running animations are stopped.
    std::function<void(GlobalState&)> StopAllAnimations;
};

struct GlobalState {
    explicit GlobalState(Deployment deploymentValues) : deployment(std::move(deploymentValues)) {}

    const Deployment deployment;  // the fixed values of this deployment
    RepositoryState repository;   // program folder, repository addresses, "config.json"
    PluginKit kit;                // Kit: the version comparison of every update
    PluginsState plugins;         // PluginsFolder, PluginRegistry, Libraries, Plugins
    AccountState account;         // CurrentUser, PtValue, FacePicture
    // The channel's PluginConnections live in its LocalChannel, and the pages' CurrentPage,
    // PreviousPage and BackgroundThread in the main window, which own the components they use.
    // The animation tables and the window effect (ui/effects/AnimationState) belong to the
    // windows, which hold them with the animation engine they drive; this state and the
    // start-up stay free of the widget library.

    ProgramSteps steps;
    int startUpDepth = 0;  // runs of StartUp now in progress (2 inside a restart)
    int startUpRuns = 0;   // runs of StartUp begun since the program started
};

// Constructs every part of the global state, in order.
std::unique_ptr<GlobalState> ConstructAllGlobals(const Deployment& deployment);
// Releases every part, in the same order. Runs once, when the process ends.
void ReleaseAllGlobals(GlobalState& state);

}  // namespace tessarin
