#include "app/DefaultProgramSteps.h"

#include "app/StartUp.h"

namespace tessarin {

ProgramSteps DefaultProgramSteps() {
    ProgramSteps steps;
    // Step 6, the plugins: LoadPlugins gets the state's parts and, for its restart, a routine
    // that runs StartUp(state) once more.
    // Step 7, the Login window.
    // Leaving: SendLeaveMessage (account), UnloadPlugins (plugins), StopAllAnimations (windows).
    return steps;
}

}  // namespace tessarin
