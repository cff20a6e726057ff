#include "app/DefaultDeployment.h"

#include "app/DefaultDeploymentValues.h"

namespace tessarin {

Deployment DefaultDeployment() {
    // The ports and the heartbeat interval keep the values the record starts with.
    Deployment deployment;
    deployment.repositoryUrl = kDefaultRepositoryUrl;
    deployment.accountHost = kDefaultAccountHost;
    deployment.profilePageUrl = kDefaultProfilePageUrl;
    deployment.avatarServiceUrl = kDefaultAvatarServiceUrl;
    deployment.pictureServiceUrl = kDefaultPictureServiceUrl;
    deployment.rememberKey = kDefaultRememberKey;
    deployment.extraCaFile = kDefaultExtraCaFile;
    return deployment;
}

}  // namespace tessarin
