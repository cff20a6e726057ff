#pragma once
// The program as its executable runs it: the application object, then the program entry.

#include "app/GlobalState.h"
#include "platform/Deployment.h"

namespace tessarin {

// Makes the one application object, set up as the windows need it (the web view's shared
// contexts and sandbox); Qt is given the program name alone, as the program takes no argument.
// Later calls do nothing.
void StartApplication();

// StartApplication, then ProgramEntry with the deployment and the steps. Does not return.
[[noreturn]] void RunProgram(const Deployment& deployment, ProgramSteps steps);

}  // namespace tessarin
