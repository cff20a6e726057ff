// tessarin-test-copy: the program as the tessarin executable runs it, with its deployment read
// from the file beside it, so that the end-to-end tests can point it at their own servers.

#include "app/DefaultProgramSteps.h"
#include "app/ProgramMain.h"
#include "platform/ProgramFolder.h"
#include "tests/support/DeploymentFile.h"

int main() {
    using namespace tessarin;
    RunProgram(testing::ReadDeploymentFile(ExecutableFolder() + "/" + testing::kDeploymentFileName),
               DefaultProgramSteps());
}
