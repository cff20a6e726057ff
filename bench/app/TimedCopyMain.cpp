// tessarin-timed-copy: the test copy of the program (its deployment read from the file beside
// it) that also writes when its start-up reaches each step, for the start-up benchmark:
//   tessarin-timing main=T application=T plugins=T login-window=T
// on standard error as the Login window starts to load, each T the monotonic clock in ms: main
// entered, the application object made, step 6 (the plugins) begun, step 7 begun.

#include <time.h>

#include <cstdio>

#include "app/DefaultProgramSteps.h"
#include "app/ProgramMain.h"
#include "platform/ProgramFolder.h"
#include "tests/support/DeploymentFile.h"

namespace {

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main() {
    using namespace tessarin;
    static const double entered = Now();
    StartApplication();
    static const double application = Now();
    static double plugins = 0;
    ProgramSteps steps = DefaultProgramSteps();
    steps.LoadPlugins = [load = steps.LoadPlugins](GlobalState& state) {
        if (plugins == 0)
            plugins = Now();
        load(state);
    };
    steps.LoadLoginWindow = [load = steps.LoadLoginWindow](GlobalState& state) {
        std::fprintf(stderr,
                     "tessarin-timing main=%.1f application=%.1f plugins=%.1f login-window=%.1f\n",
                     entered, application, plugins, Now());
        std::fflush(stderr);
        if (load)
            load(state);
    };
    RunProgram(testing::ReadDeploymentFile(ExecutableFolder() + "/" + testing::kDeploymentFileName),
               std::move(steps));
}
