/*
 * Takes the process from building the shared state to its exit. ProgramEntry runs StartUp once the
 * state and its steps are set, then either leaves at once or enters the message loop. Steps
 * supplied by other modules are called through RunStep, which passes over unset ones.
 */
#include "app/StartUp.h"

#include "platform/ExitRoutine.h"
#include "repository/Repository.h"

namespace tessarin {

namespace {

// The entry and one restart.
constexpr int kMaxStartUpDepth = 2;

void RunStep(GlobalState& state, const std::function<void(GlobalState&)>& step) {
    if (step)
        step(state);
}

}  // namespace

void StartUp(GlobalState& state) {
    // The first run raises the depth to 1 and a restart to 2; a third call returns here, before
    // either counter changes.
    if (state.startUpDepth >= kMaxStartUpDepth)
        return;
    ++state.startUpDepth;
    ++state.startUpRuns;

    InitRepositoryPaths(state.repository, state.deployment);       // 1
    LoadRemoteConfig(state.repository, state.deployment);          // 2
    PrepareFoldersAndUpdater(state.repository, state.deployment);  // 3
    RecordProgramVersion(state.deployment);                        // 4
    LaunchUpdater(state.repository);                               // 5
    // A restart runs the whole sequence inside this call, and the outer run then still goes on to
    // step 7.
    RunStep(state, state.steps.LoadPlugins);                       // 6: plugins (may restart)
    RunStep(state, state.steps.LoadLoginWindow);                   // 7: the Login window

    --state.startUpDepth;
}

void RunLeaveSteps(GlobalState& state) {
    RunStep(state, state.steps.SendLeaveMessage);
    RunStep(state, state.steps.UnloadPlugins);
    RunStep(state, state.steps.StopAllAnimations);
}

void LeaveAndExit(GlobalState& state) {
    RunLeaveSteps(state);
    ExitProgram(0);
}

void ProgramEntry(const Deployment& deployment, ProgramSteps steps,
                  const std::function<int()>& runMessageLoop) {
    // Held here for the whole process; the exit routine releases what it holds.
    static std::unique_ptr<GlobalState> state;
    state = ConstructAllGlobals(deployment);
    state->steps = std::move(steps);
    // Registered before StartUp, so the release is already in place if a step ends the process.
    RegisterExitRoutine([] { ReleaseAllGlobals(*state); });
    StartUp(*state);
    if (!state->steps.LoadLoginWindow || !runMessageLoop)
        LeaveAndExit(*state);
    runMessageLoop();
    ExitProgram(0);
}

}  // namespace tessarin
