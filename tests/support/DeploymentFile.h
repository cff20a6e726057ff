#pragma once
// The deployment of a test copy of the program, in a file beside it. The real program has its
// deployment compiled in; the copies that the end-to-end tests and the start-up benchmark run
// against their own servers on ephemeral ports read it from this file instead.

#include "platform/Deployment.h"
#include "platform/Result.h"
#include "platform/Types.h"

namespace tessarin::testing {

// The file's name in the copy's folder.
inline constexpr const char* kDeploymentFileName = "test-deployment.json";

// Writes every value of deployment but the program folder (the copy's own folder is its program
// folder).
Outcome WriteDeploymentFile(const Text& path, const Deployment& deployment);
// The deployment in the file; the values of a default Deployment for what the file lacks.
Deployment ReadDeploymentFile(const Text& path);

}  // namespace tessarin::testing
