// The main window's components together: a plugin that uses the kit reaches the reference account
// server through the window's local server and account connection, after a login.

#include "account/AccountProtocol.h"
#include "kit/PluginKit.h"
#include "platform/components/MessageFramer.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/main/MainWindowFixture.h"

namespace tessarin::testing {
namespace {

using ChannelRelayTest = MainWindowFixture;

TEST_F(ChannelRelayTest, AKitPluginReachesTheAccountServerThroughTheWindowAfterALogin) {
    TempFolder data;
    AccountServerProcess server(data.Path());
    ASSERT_GT(server.Port(), 0) << server.Errors();
    deployment.accountPort = server.Port();
    // Told before the window loads: the outcomes reach the connection the load makes.
    FillingOutcomes outcomes(account.CurrentUser);
    MakeMain().SetAccountOutcomes(&outcomes);
    ASSERT_TRUE(Load());
    ASSERT_TRUE(ConnectAccountServer(*main->Client(), deployment));
    ClientSend(*main->Client(), BuildLoginRequest("demo", "demo"));
    ASSERT_TRUE(WaitUntil([&] { return account.CurrentUser.idx == "0"; }, 10000));

    PluginKit kit;
    ASSERT_FALSE(kit.SetInformation({"Echo", "echoes", "gcc", "1.0", ""}).empty());
    ClientComponent plugin;
    MessageFramer framer;
    std::vector<Text> messages;
    QObject::connect(&plugin, &ClientComponent::DataArrived,
                     [&] { framer.Feed(ClientReceivedData(plugin), messages); });
    ASSERT_TRUE(kit.ConnectHost(plugin, main->Components()->LocalServer.Port()));
    ASSERT_TRUE(WaitUntil([&] { return messages.size() == 1; }, 10000));
    EXPECT_EQ(messages[0], R"({"local_mode":"return_userdata","name":"Demo","user":"demo",)"
                           R"("email":"demo@example.com","qq":"10000"})");
    // The server sends what it is given back to the plugin, through the window.
    kit.SendToHost(R"({"target":"server","q":"ping"})");
    ASSERT_TRUE(WaitUntil([&] { return messages.size() == 2; }, 10000));
    EXPECT_EQ(messages[1], R"({"target":"local","q":"ping","$plugin":"Echo","index":"0"})");
}

}  // namespace
}  // namespace tessarin::testing
