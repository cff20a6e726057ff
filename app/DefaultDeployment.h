#pragma once
// The deployment compiled into the program at configure time.

#include "platform/Deployment.h"

namespace tessarin {

// The values of the TESSARIN_* cache variables of the build, the ports 50083 and 5701, the
// heartbeat interval 30000 ms, and the executable's folder as program folder.
Deployment DefaultDeployment();

}  // namespace tessarin
