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
    // Step 7, the Login window, loads the windows; leaving sends the leave message and stops
    // the animations.
    AddWindowSteps(steps, std::make_shared<WindowsHolder>());
    return steps;
}

}  // namespace tessarin
