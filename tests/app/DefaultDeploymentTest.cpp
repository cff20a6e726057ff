/*
 * Compares the deployment built into the program with the values of the build and with the fixed
 * ports, heartbeat interval and key length.
 */
#include "app/DefaultDeployment.h"

#include <gtest/gtest.h>

#include "app/DefaultDeploymentValues.h"

namespace tessarin {
namespace {

TEST(DefaultDeployment, HoldsTheBuildsValuesAndTheFixedPorts) {
    Deployment deployment = DefaultDeployment();
    EXPECT_EQ(deployment.repositoryUrl, kDefaultRepositoryUrl);
    ASSERT_FALSE(deployment.repositoryUrl.empty());
    // The address must end in a slash and use https.
    EXPECT_EQ(deployment.repositoryUrl.back(), '/');
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(deployment.repositoryUrl.rfind("https://", 0), 0u);
    EXPECT_EQ(deployment.accountHost, kDefaultAccountHost);
    EXPECT_EQ(deployment.accountPort, 50083);
    EXPECT_EQ(deployment.localChannelPort, 5701);
    EXPECT_EQ(deployment.heartbeatIntervalMs, 30000);
    EXPECT_EQ(deployment.rememberKey, kDefaultRememberKey);
    EXPECT_EQ(deployment.rememberKey.size(), 6u);
    EXPECT_EQ(deployment.extraCaFile, kDefaultExtraCaFile);
    EXPECT_EQ(deployment.programFolder, "") << "the executable's folder";
}

}  // namespace
}  // namespace tessarin
