// The channel as the program wires it, between a plugin that uses the kit and the reference
// account server in its own process: registration, relay to the server and back, before and
// after a login.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/AccountConnection.h"
#include "account/AccountProtocol.h"
#include "channel/LocalChannel.h"
#include "kit/PluginKit.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/platform/components/ChannelTestSupport.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

using channeltest::WaitUntil;

// What reaches the plugin's component, cut into messages.
struct PluginSide {
    PluginSide() {
        QObject::connect(&component, &ClientComponent::DataArrived,
                         [this] { framer.Feed(ClientReceivedData(component), messages); });
    }
    bool WaitFor(std::size_t count) {
        return WaitUntil([&] { return messages.size() >= count; }, 10000);
    }
    ClientComponent component;
    MessageFramer framer;
    std::vector<std::string> messages;
};

TEST(ChannelEndToEnd, RelaysBetweenAKitPluginAndTheAccountServer) {
    channeltest::TestApplication();
    testing::TempFolder data;
    ASSERT_FALSE(data.Path().empty());
    testing::AccountServerProcess server(data.Path());
    ASSERT_GT(server.Port(), 0) << server.Output();

    // The host.
    AccountState state;
    state.CurrentUser.idx = "-1";
    ClientComponent client;
    ServerComponent localServer;
    ASSERT_TRUE(localServer.Listen(0));
    const UserRecord& user = state.CurrentUser;
    LocalChannel channel(localServer, client, {user.idx, user.nam, user.usr, user.eml, user.qq});
    AccountConnection account(client, state);
    testing::FillingOutcomes outcomes(state.CurrentUser);
    account.SetOutcomes(&outcomes);
    account.SetLocalMessageHandler(
        [&channel](const JsonObject& message) { channel.ForwardToPlugin(message); });
    ASSERT_TRUE(ClientConnect(client, "127.0.0.1", server.Port()));
    // The server's push on connecting is the dispatcher's, not a plugin's.
    ASSERT_TRUE(WaitUntil([&] { return !state.PtValue.empty(); }, 10000));

    // The plugin registers before any login and learns nothing of a user.
    PluginKit kit;
    ASSERT_FALSE(kit.SetInformation({"Echo", "echoes", "gcc", "1.0", ""}).empty());
    PluginSide plugin;
    ASSERT_TRUE(kit.ConnectHost(plugin.component, localServer.Port()));
    ASSERT_TRUE(plugin.WaitFor(1));
    EXPECT_EQ(plugin.messages[0],
              R"({"local_mode":"return_userdata","name":"","user":"","email":"","qq":""})");
    EXPECT_EQ(channel.PluginConnections().NamesText(), "Echo");

    // To the server with the index of nobody, and back.
    kit.SendToHost(R"({"target":"server","q":"ping"})");
    ASSERT_TRUE(plugin.WaitFor(2));
    EXPECT_EQ(plugin.messages[1], R"({"target":"local","q":"ping","$plugin":"Echo","index":"-1"})");

    // After a login the index is the user's, and a new registration brings the user's data.
    ClientSend(client, BuildLoginRequest("demo", "demo"));
    ASSERT_TRUE(WaitUntil([&] { return state.CurrentUser.idx == "0"; }, 10000));
    kit.SendToHost(R"({"target":"server","q":"after"})");
    ASSERT_TRUE(plugin.WaitFor(3));
    EXPECT_EQ(plugin.messages[2], R"({"target":"local","q":"after","$plugin":"Echo","index":"0"})");

    PluginSide again;
    ASSERT_TRUE(kit.ConnectHost(again.component, localServer.Port()));
    ASSERT_TRUE(again.WaitFor(1));
    EXPECT_EQ(again.messages[0], R"({"local_mode":"return_userdata","name":"Demo","user":"demo",)"
                                 R"("email":"demo@example.com","qq":"10000"})");
    // The name now belongs to the new connection: the echo goes there only.
    kit.SendToHost(R"({"target":"server","q":"moved"})");
    ASSERT_TRUE(again.WaitFor(2));
    EXPECT_EQ(again.messages[1], R"({"target":"local","q":"moved","$plugin":"Echo","index":"0"})");
    EXPECT_EQ(plugin.messages.size(), 3u);
}

}  // namespace
}  // namespace tessarin
