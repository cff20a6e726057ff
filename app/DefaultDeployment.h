#pragma once
// The deployment compiled into the program at configure time.

#include "platform/Deployment.h"

namespace tessarin {

// The values of the TESSARIN_* cache variables of the build; the ports and the heartbeat interval
// as Deployment fixes them, and the executable's folder as program folder.
Deployment DefaultDeployment();

}  // namespace tessarin
