#include "app/DefaultDeployment.h"

#include "app/DefaultDeploymentValues.h"

namespace tessarin {

Deployment DefaultDeployment() {
    // The ports and the heartbeat interval keep the values the record starts with.
    Deployment deployment;
    deployment.repositoryUrl = kDefaultRepositoryUrl;
    deployment.accountHost = kDefaultAccountHost;
    deployment.profilePageAddress = kDefaultProfilePageAddress;
    deployment.avatarServiceAddress = kDefaultAvatarServiceAddress;
    deployment.pictureServiceAddress = kDefaultPictureServiceAddress;
    deployment.rememberKey = kDefaultRememberKey;
    deployment.extraCaFile = kDefaultExtraCaFile;
    return deployment;
}

}  // namespace tessarin
