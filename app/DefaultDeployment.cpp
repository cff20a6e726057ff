#include "app/DefaultDeployment.h"

#include "app/DefaultDeploymentValues.h"

namespace tessarin {

Deployment DefaultDeployment() {
    Deployment deployment;
    deployment.repositoryUrl = kDefaultRepositoryUrl;
    deployment.accountHost = kDefaultAccountHost;
    deployment.accountPort = 50083;
    deployment.localChannelPort = 5701;
    deployment.heartbeatIntervalMs = 30000;
    deployment.profilePageUrl = kDefaultProfilePageUrl;
    deployment.avatarServiceUrl = kDefaultAvatarServiceUrl;
    deployment.pictureServiceUrl = kDefaultPictureServiceUrl;
    deployment.rememberKey = kDefaultRememberKey;
    deployment.extraCaFile = kDefaultExtraCaFile;
    return deployment;
}

}  // namespace tessarin
