// The tessarin executable: the deployment compiled in at configure time.

#include "app/DefaultDeployment.h"
#include "app/DefaultProgramSteps.h"
#include "app/ProgramMain.h"

int main() {
    tessarin::RunProgram(tessarin::DefaultDeployment(), tessarin::DefaultProgramSteps());
}
