/*
 * Creates the shared state and empties its repository, plugins and account at exit; the other
 * members stay untouched.
 */
#include "app/GlobalState.h"

namespace tessarin {

std::unique_ptr<GlobalState> ConstructAllGlobals(const Deployment& deployment) {
    return std::make_unique<GlobalState>(deployment);
}

void ReleaseAllGlobals(GlobalState& state) {
    state.repository.Release();
    state.plugins.Release();
    state.account = AccountState{};
}

}  // namespace tessarin
