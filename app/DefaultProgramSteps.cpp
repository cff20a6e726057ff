#include "app/DefaultProgramSteps.h"

#include "app/StartUp.h"
#include "app/Windows.h"
#include "plugins/Plugins.h"

namespace tessarin {

ProgramSteps DefaultProgramSteps() {
    ProgramSteps steps;
    steps.LoadPlugins = [](GlobalState& state) {
        // The restart frees the plugins and runs the start-up once more; the windows are not
        // loaded yet while the start-up runs.
        const PluginHost host{state.repository, state.deployment, state.kit,
                              [&state] { StartUp(state); }};
        LoadPlugins(state.plugins, host);
    };
    steps.UnloadPlugins = [](GlobalState& state) { UnloadPlugins(state.plugins); };
    // The windows, made when a step first needs them (step 7, the Login window); leaving sends
    // the leave message on the main window's connection and stops the animations.
    AddWindowSteps(steps, std::make_shared<WindowsHolder>());
    return steps;
}

}  // namespace tessarin
