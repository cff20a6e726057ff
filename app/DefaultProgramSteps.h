#pragma once
// The steps the program's own modules supply to the start-up and to leaving.

#include "app/GlobalState.h"

namespace tessarin {

ProgramSteps DefaultProgramSteps();

}  // namespace tessarin
