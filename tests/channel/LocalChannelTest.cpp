#include "channel/LocalChannel.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "account/UserRecord.h"
#include "tests/platform/components/ChannelTestSupport.h"

namespace tessarin {
namespace {

using channeltest::Peer;
using channeltest::WaitUntil;

const char kEmptyUserData[] =
    R"({"local_mode":"return_userdata","name":"","user":"","email":"","qq":""})";

std::string Registration(const std::string& name) {
    return R"({"$plugin":")" + name + R"(","target":"client","local_mode":"$connect"})";
}

// The host's side as the program wires it: the local server, the account connection's client
// component (connected to a stand-in account server) and the channel between them.
class Host {
  public:
    Host() {
        user_.idx = "-1";
        EXPECT_TRUE(server_.Listen(0));
        EXPECT_TRUE(client_.ClientConnect("127.0.0.1", account_.Port()));
        accountSide_ = account_.Accept();
        EXPECT_TRUE(accountSide_.IsOpen());
    }

    Peer ConnectPlugin() {
        const int before = server_.ConnectionCount();
        Peer plugin = Peer::Connect(server_.Port());
        EXPECT_TRUE(plugin.IsOpen());
        EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == before + 1; }));
        return plugin;
    }

    // Sends a marker message through plugin to the account server and waits for it there. The
    // host handles a connection's messages in order, so by then it has handled the earlier ones;
    // what it sent the plugins for them may still wait for the end of the loop's turn, so this
    // also waits until the sockets have taken it. Afterwards everything the earlier messages
    // caused has arrived. Gives the account server's messages before the marker and forgets them.
    std::vector<std::string> Settle(Peer& plugin, int timeoutMs = 5000) {
        const std::string marker = "marker" + std::to_string(++markers_);
        EXPECT_TRUE(plugin.Send(R"({"target":"server","check":")" + marker + R"("})"));
        const std::string relayed =
            R"({"target":"server","check":")" + marker + R"(","index":")" + user_.idx + R"("})";
        std::vector<std::string> before;
        const bool seen = WaitUntil(
            [&] {
                const std::vector<std::string>& messages = accountSide_.Messages();
                for (std::size_t i = 0; i < messages.size(); ++i) {
                    if (messages[i] == relayed) {
                        before.assign(messages.begin(), messages.begin() + static_cast<long>(i));
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        EXPECT_TRUE(seen) << "the marker did not reach the account server";
        EXPECT_TRUE(WaitUntil([&] { return server_.UnsentBytes() == 0; }, timeoutMs));
        accountSide_.Forget();
        plugin.Drain();
        return before;
    }

    QCoreApplication& application_ = channeltest::TestApplication();
    ServerComponent server_;
    ClientComponent client_;
    UserRecord user_;
    channeltest::Listener account_;
    Peer accountSide_;
    LocalChannel channel_{server_, client_, {user_.idx, user_.nam, user_.usr, user_.eml, user_.qq}};
    int markers_ = 0;
};

class LocalChannelTest : public ::testing::Test {
  protected:
    Host host_;
};

// One row of the routing table: a plugin message and what the host does with it.
struct RouteRow {
    const char* name;
    std::string message;
    std::string relayed;     // what the account server gets; empty: nothing
    bool answered;           // the sender gets the user-data reply
    std::string registered;  // the names registered afterwards, as NamesText gives them
};

TEST(LocalChannelRouting, FollowsTheRoutingTableRowByRow) {
    const std::vector<RouteRow> rows = {
        {"server, no local_mode", R"({"target":"server","a":"1"})",
         R"({"target":"server","a":"1","index":"-1"})", false, ""},
        {"server with $connect: relayed, nothing registered",
         R"({"target":"server","local_mode":"$connect","$plugin":"s"})",
         R"({"target":"server","local_mode":"$connect","$plugin":"s","index":"-1"})", false, ""},
        {"server with log", R"({"target":"server","local_mode":"log"})",
         R"({"target":"server","local_mode":"log","index":"-1"})", false, ""},
        {"client with $connect", Registration("c"), "", true, "c"},
        {"client with $connect, members in another order",
         R"({"local_mode":"$connect","extra":"1","target":"client","$plugin":"d"})", "", true, "d"},
        {"client with log", R"({"target":"client","local_mode":"log","$plugin":"l"})", "", false,
         ""},
        {"client with another local_mode",
         R"({"target":"client","local_mode":"$Connect","$plugin":"x"})", "", false, ""},
        {"client with an empty local_mode", R"({"target":"client","local_mode":"","$plugin":"x"})",
         "", false, ""},
        {"client without local_mode", R"({"target":"client","$plugin":"x"})", "", false, ""},
        {"local from a plugin is not looped back", R"({"target":"local","$plugin":"x"})", "", false,
         ""},
        {"target differing in case", R"({"target":"Server","a":"1"})", "", false, ""},
        {"target differing in case, registration",
         R"({"target":"CLIENT","local_mode":"$connect","$plugin":"x"})", "", false, ""},
        {"target with a trailing blank", R"({"target":"server ","a":"1"})", "", false, ""},
        {"target as a number", R"({"target":1,"local_mode":"$connect"})", "", false, ""},
        {"no target", R"({"local_mode":"$connect","$plugin":"x"})", "", false, ""},
        {"an object that is not JSON", R"({target:server})", "", false, ""},
        {"JSON values that are not objects", R"(null "server" [1,2])", "", false, ""},
    };
    for (const RouteRow& row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        Peer plugin = host.ConnectPlugin();
        ASSERT_TRUE(plugin.Send(row.message));
        const std::vector<std::string> relayed = host.Settle(plugin);
        EXPECT_EQ(relayed, row.relayed.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{row.relayed});
        EXPECT_EQ(plugin.Messages(), row.answered ? std::vector<std::string>{kEmptyUserData}
                                                  : std::vector<std::string>{});
        EXPECT_EQ(host.channel_.PluginConnections().NamesText(), row.registered);
        if (!row.registered.empty()) {
            EXPECT_EQ(host.channel_.PluginConnections().GetAddress(row.registered),
                      plugin.LocalAddress());
        }
    }
}

TEST_F(LocalChannelTest, AnswersARegistrationWithTheUserOfTheMoment) {
    Peer plugin = host_.ConnectPlugin();
    ASSERT_TRUE(plugin.Send(Registration("p")));
    ASSERT_TRUE(plugin.WaitForMessages(1));
    EXPECT_EQ(plugin.Messages()[0], kEmptyUserData);

    // A login fills the user; the plugin learns of it only by registering again.
    host_.user_ = {"7", "Nam \"N\"", "usr", "secret", "e@example.org", "12345"};
    host_.Settle(plugin);
    EXPECT_EQ(plugin.Messages().size(), 1u);
    ASSERT_TRUE(plugin.Send(Registration("p")));
    ASSERT_TRUE(plugin.WaitForMessages(2));
    EXPECT_EQ(plugin.Messages()[1],
              R"({"local_mode":"return_userdata","name":"Nam \"N\"","user":"usr",)"
              R"("email":"e@example.org","qq":"12345"})");
    EXPECT_EQ(plugin.Received().find("secret"), std::string::npos);
    EXPECT_EQ(host_.channel_.PluginConnections().NamesText(), "p");

    // A registration without $plugin registers the empty name, and is answered too.
    ASSERT_TRUE(plugin.Send(R"({"target":"client","local_mode":"$connect"})"));
    ASSERT_TRUE(plugin.WaitForMessages(3));
    EXPECT_EQ(host_.channel_.PluginConnections().NamesText(), "p,");
    EXPECT_EQ(host_.channel_.PluginConnections().GetAddress(""), plugin.LocalAddress());
}

TEST_F(LocalChannelTest, TheLatestRegistrationOfANameWins) {
    Peer first = host_.ConnectPlugin();
    Peer second = host_.ConnectPlugin();
    ASSERT_TRUE(first.Send(Registration("p")));
    ASSERT_TRUE(first.WaitForMessages(1));
    ASSERT_TRUE(first.Send(Registration("q")));
    ASSERT_TRUE(first.WaitForMessages(2));
    ASSERT_TRUE(second.Send(Registration("p")));
    ASSERT_TRUE(second.WaitForMessages(1));
    EXPECT_EQ(first.Messages(), (std::vector<std::string>{kEmptyUserData, kEmptyUserData}));
    EXPECT_EQ(second.Messages(), std::vector<std::string>{kEmptyUserData});
    EXPECT_EQ(host_.channel_.PluginConnections().NamesText(), "p,q");
    EXPECT_EQ(host_.channel_.PluginConnections().GetAddress("p"), second.LocalAddress());
    EXPECT_EQ(host_.channel_.PluginConnections().GetAddress("q"), first.LocalAddress());
    first.Forget();
    second.Forget();

    JsonObject forP;
    forP.Parse(R"({"target":"local","$plugin":"p","n":"1"})");
    JsonObject forQ;
    forQ.Parse(R"({"target":"local","$plugin":"q","n":"2"})");
    host_.channel_.ForwardToPlugin(forP);
    host_.channel_.ForwardToPlugin(forQ);
    ASSERT_TRUE(second.WaitForMessages(1));
    ASSERT_TRUE(first.WaitForMessages(1));
    EXPECT_EQ(second.Messages(), std::vector<std::string>{forP.ToText()});
    EXPECT_EQ(first.Messages(), std::vector<std::string>{forQ.ToText()});
}

TEST_F(LocalChannelTest, RelaysToTheAccountServerWithTheUsersIndex) {
    struct Relay {
        const char* name;
        std::string sent;
        std::string idx;
        std::string relayed;
    };
    const std::vector<Relay> relays = {
        {"index added after the last member before a login",
         R"({"target":"server","$plugin":"p","a":"1"})", "-1",
         R"({"target":"server","$plugin":"p","a":"1","index":"-1"})"},
        {"index replaced in place", R"({"index":"99","target":"server","b":"2"})", "-1",
         R"({"index":"-1","target":"server","b":"2"})"},
        {"a numeric index becomes the text", R"({"target":"server","index":5,"c":"3"})", "-1",
         R"({"target":"server","index":"-1","c":"3"})"},
        {"after a login, the user's idx as a string", R"({"target":"server","$plugin":"p"})", "12",
         R"({"target":"server","$plugin":"p","index":"12"})"},
        {"serialised anew, other members unchanged",
         " { \"target\" : \"server\", \"n\" : \"\xE4\xBD\xA0\", \"o\" : { \"k\" : [ 1 , true ] } "
         "} ",
         "12",
         "{\"target\":\"server\",\"n\":\"\xE4\xBD\xA0\",\"o\":{\"k\":[1,true]},\"index\":\"12\"}"},
    };
    Peer plugin = host_.ConnectPlugin();
    for (const Relay& relay : relays) {
        SCOPED_TRACE(relay.name);
        host_.user_.idx = relay.idx;
        ASSERT_TRUE(plugin.Send(relay.sent));
        EXPECT_EQ(host_.Settle(plugin), std::vector<std::string>{relay.relayed});
    }
    EXPECT_TRUE(plugin.Messages().empty());
}

TEST_F(LocalChannelTest, RelaysAccountMessagesToTheRegisteredConnectionSerialisedAnew) {
    Peer plugin = host_.ConnectPlugin();
    ASSERT_TRUE(plugin.Send(Registration("p")));
    ASSERT_TRUE(plugin.WaitForMessages(1));
    plugin.Forget();

    // As the account server put it, with blanks between members.
    JsonObject message;
    message.Parse(
        R"( { "target" : "local", "$plugin" : "p", "m" : "lg_bk", "list" : [ 1 , 2 ] } )");
    JsonObject unknown;
    unknown.Parse(R"({"target":"local","$plugin":"nobody","m":"x"})");
    host_.channel_.ForwardToPlugin(unknown);
    host_.channel_.ForwardToPlugin(message);
    ASSERT_TRUE(plugin.WaitForMessages(1));
    EXPECT_EQ(
        plugin.Messages(),
        std::vector<std::string>{R"({"target":"local","$plugin":"p","m":"lg_bk","list":[1,2]})"});
    EXPECT_EQ(host_.channel_.PluginConnections().NamesText(), "p");

    // Once the connection is gone the name stays, and its messages are dropped until the name
    // registers again from a new connection.
    const std::string oldAddress = plugin.LocalAddress();
    plugin.Close();
    ASSERT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 0; }));
    host_.channel_.ForwardToPlugin(message);
    EXPECT_EQ(host_.channel_.PluginConnections().GetAddress("p"), oldAddress);
    Peer again = host_.ConnectPlugin();
    ASSERT_TRUE(again.Send(Registration("p")));
    ASSERT_TRUE(again.WaitForMessages(1));
    host_.channel_.ForwardToPlugin(message);
    ASSERT_TRUE(again.WaitForMessages(2));
    EXPECT_EQ(again.Messages()[1], R"({"target":"local","$plugin":"p","m":"lg_bk","list":[1,2]})");
}

TEST_F(LocalChannelTest, KeepsAClosedConnectionsNameFromALaterOneOnTheSamePort) {
    // A later plugin gets the same port, so the same address text.
    std::string address;
    Peer later = channeltest::ConnectTwiceFromOnePort(host_.server_.Port(), [&](Peer& first) {
        EXPECT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 1; }));
        EXPECT_TRUE(first.Send(Registration("a")));
        EXPECT_TRUE(first.WaitForMessages(1));
        address = first.LocalAddress();
        first.Reset();
        EXPECT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 0; }));
    });
    ASSERT_TRUE(later.IsOpen());
    ASSERT_EQ(later.LocalAddress(), address);
    ASSERT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 1; }));
    ASSERT_TRUE(later.Send(Registration("b")));
    ASSERT_TRUE(later.WaitForMessages(1));
    later.Forget();
    // The old name stays in the table with the old address ...
    EXPECT_EQ(host_.channel_.PluginConnections().NamesText(), "a,b");
    EXPECT_EQ(host_.channel_.PluginConnections().GetAddress("a"), address);
    // ... but its messages are not handed to the stranger; those for the new name are.
    JsonObject forA;
    forA.Parse(R"({"target":"local","$plugin":"a","n":"1"})");
    JsonObject forB;
    forB.Parse(R"({"target":"local","$plugin":"b","n":"2"})");
    host_.channel_.ForwardToPlugin(forA);
    host_.channel_.ForwardToPlugin(forB);
    ASSERT_TRUE(later.WaitForMessages(1));
    EXPECT_EQ(later.Messages(), std::vector<std::string>{forB.ToText()});

    // Once "a" registers again, from this connection, it is delivered here.
    ASSERT_TRUE(later.Send(Registration("a")));
    ASSERT_TRUE(later.WaitForMessages(2));
    host_.channel_.ForwardToPlugin(forA);
    ASSERT_TRUE(later.WaitForMessages(3));
    EXPECT_EQ(later.Messages()[2], forA.ToText());
}

TEST_F(LocalChannelTest, TakesTwoMessagesFromOneWrite) {
    Peer plugin = host_.ConnectPlugin();
    ASSERT_TRUE(plugin.Send(Registration("a") + Registration("b")));
    ASSERT_TRUE(plugin.WaitForMessages(2));
    EXPECT_EQ(plugin.Messages(), (std::vector<std::string>{kEmptyUserData, kEmptyUserData}));
    EXPECT_EQ(host_.channel_.PluginConnections().NamesText(), "a,b");
}

TEST_F(LocalChannelTest, JoinsAMessageSplitOverThreeWrites) {
    Peer plugin = host_.ConnectPlugin();
    ASSERT_TRUE(plugin.Send(R"({"target":"ser)"));
    channeltest::Pump(30);
    ASSERT_TRUE(plugin.Send(R"(ver","a":"{\"x)"));
    channeltest::Pump(30);
    ASSERT_TRUE(plugin.Send(R"(\"}"})"));
    EXPECT_EQ(host_.Settle(plugin),
              std::vector<std::string>{R"({"target":"server","a":"{\"x\"}","index":"-1"})"});
}

TEST_F(LocalChannelTest, KeepsEachConnectionsPartOfAMessageApart) {
    Peer first = host_.ConnectPlugin();
    Peer second = host_.ConnectPlugin();
    ASSERT_TRUE(first.Send(R"({"target":"server","from":")"));
    channeltest::Pump(20);
    ASSERT_TRUE(second.Send(R"({"target":"server","from":"second"})"));
    ASSERT_TRUE(host_.accountSide_.WaitForMessages(1));
    EXPECT_EQ(host_.accountSide_.Messages(),
              std::vector<std::string>{R"({"target":"server","from":"second","index":"-1"})"});
    host_.accountSide_.Forget();
    ASSERT_TRUE(first.Send(R"(first"})"));
    EXPECT_EQ(host_.Settle(first),
              std::vector<std::string>{R"({"target":"server","from":"first","index":"-1"})"});
}

TEST_F(LocalChannelTest, DropsBytesBetweenMessages) {
    Peer plugin = host_.ConnectPlugin();
    ASSERT_TRUE(
        plugin.Send("garbage" + Registration("a") + "\r\n ;; ]}" + Registration("b") + " tail"));
    ASSERT_TRUE(plugin.WaitForMessages(2));
    EXPECT_EQ(host_.channel_.PluginConnections().NamesText(), "a,b");
    EXPECT_TRUE(host_.Settle(plugin).empty());
    EXPECT_EQ(plugin.Messages().size(), 2u);
}

TEST_F(LocalChannelTest, ClosesAConnectionWhoseMessageOutgrowsTheBuffer) {
    Peer bystander = host_.ConnectPlugin();
    Peer flooding = host_.ConnectPlugin();
    // A complete message first: it is handled before the flood.
    ASSERT_TRUE(flooding.Send(Registration("f")));
    ASSERT_TRUE(flooding.WaitForMessages(1));
    // Then an object that never ends; the host closes the connection once it passes the limit.
    flooding.Send(R"({"target":"server","p":")");
    flooding.Send(std::string(MessageFramer::kMaxMessageBytes + 1024, 'x'));
    ASSERT_TRUE(flooding.WaitForEnd());
    EXPECT_EQ(flooding.Messages().size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 1; }));
    // Nothing of it went on, and the other connection works as before.
    EXPECT_TRUE(host_.Settle(bystander).empty());
    ASSERT_TRUE(bystander.Send(Registration("b")));
    ASSERT_TRUE(bystander.WaitForMessages(1));
}

TEST_F(LocalChannelTest, KeepsNamesAndTheirNumberPerConnectionWithinBounds) {
    const ClientTable& table = host_.channel_.PluginConnections();
    // Past the longest name, a registration is ignored: no entry and no reply.
    struct NameCase {
        std::size_t size;
        bool registered;
    };
    const std::vector<NameCase> names = {
        {LocalChannel::kMaxNameBytes, true},
        {LocalChannel::kMaxNameBytes + 1, false},
        {100 * 1024, false},
    };
    Peer plugin = host_.ConnectPlugin();
    std::size_t replies = 0;
    for (const NameCase& name : names) {
        SCOPED_TRACE(name.size);
        const std::string text(name.size, 'n');
        ASSERT_TRUE(plugin.Send(Registration(text)));
        host_.Settle(plugin);
        replies += name.registered;
        EXPECT_EQ(plugin.Messages().size(), replies);
        EXPECT_EQ(table.GetAddress(text).empty(), !name.registered);
    }

    // One connection holds a bounded number of names; names it holds already may come again,
    // and one that another connection takes over frees a place.
    Peer many = host_.ConnectPlugin();
    std::string batch;
    for (std::size_t i = 0; i < LocalChannel::kMaxNamesPerConnection; ++i)
        batch += Registration("m" + std::to_string(i));
    ASSERT_TRUE(many.Send(batch));
    ASSERT_TRUE(many.WaitForMessages(LocalChannel::kMaxNamesPerConnection));
    const std::string extra = "m" + std::to_string(LocalChannel::kMaxNamesPerConnection);
    ASSERT_TRUE(many.Send(Registration(extra)));
    ASSERT_TRUE(many.Send(Registration("m3")));
    host_.Settle(many);
    EXPECT_EQ(many.Messages().size(), LocalChannel::kMaxNamesPerConnection + 1);
    EXPECT_TRUE(table.GetAddress(extra).empty());

    ASSERT_TRUE(plugin.Send(Registration("m0")));
    ASSERT_TRUE(plugin.WaitForMessages(replies + 1));
    ASSERT_TRUE(many.Send(Registration(extra)));
    ASSERT_TRUE(many.WaitForMessages(LocalChannel::kMaxNamesPerConnection + 2));
    EXPECT_EQ(table.GetAddress(extra), many.LocalAddress());
    EXPECT_EQ(table.GetAddress("m0"), plugin.LocalAddress());
}

// A name of the longest kind, all of them alike up to their last bytes.
std::string LongName(int number) {
    std::string name = std::to_string(number);
    return std::string(LocalChannel::kMaxNameBytes - name.size(), 'p') + name;
}

TEST_F(LocalChannelTest, AFullTableGivesClosedConnectionsNamesWayFirst) {
    Peer kept = host_.ConnectPlugin();
    ASSERT_TRUE(kept.Send(Registration("kept")));
    ASSERT_TRUE(kept.WaitForMessages(1));
    // Connections that register as many names as they may and leave, until more names have
    // registered than the table holds.
    const int each = static_cast<int>(LocalChannel::kMaxNamesPerConnection);
    const int rounds = LocalChannel::kMaxNames / each + 1;
    for (int round = 0; round < rounds; ++round) {
        Peer plugin = host_.ConnectPlugin();
        std::string batch;
        for (int i = 0; i < each; ++i)
            batch += Registration(LongName(round * each + i));
        ASSERT_TRUE(plugin.Send(batch));
        ASSERT_TRUE(plugin.WaitForMessages(static_cast<std::size_t>(each))) << "round " << round;
        plugin.Reset();
        ASSERT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 1; }));
    }
    const ClientTable& table = host_.channel_.PluginConnections();
    EXPECT_EQ(table.Count(), LocalChannel::kMaxNames);
    // The oldest names of closed connections made room; the open connection's name stayed.
    const int dropped = 1 + rounds * each - LocalChannel::kMaxNames;
    EXPECT_EQ(table.Names().front(), "kept");
    EXPECT_TRUE(table.GetAddress(LongName(dropped - 1)).empty());
    EXPECT_FALSE(table.GetAddress(LongName(dropped)).empty());
    EXPECT_EQ(table.Names().back(), LongName(rounds * each - 1));

    JsonObject forKept;
    forKept.Parse(R"({"target":"local","$plugin":"kept"})");
    host_.channel_.ForwardToPlugin(forKept);
    ASSERT_TRUE(kept.WaitForMessages(2));
    EXPECT_EQ(kept.Messages()[1], forKept.ToText());
}

TEST_F(LocalChannelTest, DropsAPluginThatNeverReadsWhatItIsSent) {
    // Every reply carries a large user, so a plugin that asks again and again without reading
    // soon leaves more unread than the host holds for it.
    host_.user_.nam = std::string(64 * 1024, 'n');
    Peer good = host_.ConnectPlugin();
    ASSERT_TRUE(good.Send(Registration("good")));
    ASSERT_TRUE(good.WaitForMessages(1));
    channeltest::ResetPeakResidentBytes();
    const std::size_t before = channeltest::ResidentBytes();

    // The rest of the arrival that overflowed is not acted on: had its registrations of "s"
    // counted, a later connection from the same port would get the messages for "s".
    Peer later = channeltest::ConnectTwiceFromOnePort(host_.server_.Port(), [&](Peer& stalled) {
        EXPECT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 2; }));
        std::string flood;
        for (int i = 0; i < 2000; ++i)
            flood += Registration("s");
        stalled.Send(flood);  // the host may give up on it before it has sent everything
        EXPECT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 1; }));
        EXPECT_TRUE(stalled.WaitForEnd());
        stalled.Reset();
    });
    if (channeltest::kResidentSizeIsMeaningful) {
        EXPECT_LT(channeltest::ResidentBytes("VmHWM"), before + 32 * 1024 * 1024);
    }
    ASSERT_TRUE(later.IsOpen());
    ASSERT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 2; }));
    ASSERT_TRUE(later.Send(Registration("b")));
    ASSERT_TRUE(later.WaitForMessages(1));
    JsonObject forS;
    forS.Parse(R"({"target":"local","$plugin":"s"})");
    JsonObject forB;
    forB.Parse(R"({"target":"local","$plugin":"b"})");
    host_.channel_.ForwardToPlugin(forS);
    host_.channel_.ForwardToPlugin(forB);
    ASSERT_TRUE(later.WaitForMessages(2));
    EXPECT_EQ(later.Messages()[1], forB.ToText());

    // The good plugin is served as before.
    JsonObject forGood;
    forGood.Parse(R"({"target":"local","$plugin":"good"})");
    host_.channel_.ForwardToPlugin(forGood);
    ASSERT_TRUE(good.WaitForMessages(2));
    EXPECT_EQ(good.Messages()[1], forGood.ToText());
    EXPECT_EQ(host_.Settle(later).size(), 0u);
    EXPECT_EQ(later.Messages().size(), 2u);
}

TEST_F(LocalChannelTest, ThousandsOfHugeNamesTakeNoMemory) {
    channeltest::ResetPeakResidentBytes();
    const std::size_t before = channeltest::ResidentBytes();
    // 4,000 registrations of 100 KB names alike up to their last bytes, from 40 connections at
    // once, which then leave.
    const std::string prefix(100 * 1024, 'p');
    std::vector<Peer> plugins;
    for (int i = 0; i < 40; ++i)
        plugins.push_back(host_.ConnectPlugin());
    for (int round = 0; round < 100; ++round) {
        for (std::size_t i = 0; i < plugins.size(); ++i)
            ASSERT_TRUE(plugins[i].Send(Registration(prefix + std::to_string(round * 40 + i))));
    }
    // Most of it may still lie in the sockets' buffers.
    for (Peer& plugin : plugins) {
        host_.Settle(plugin, 120000);
        EXPECT_TRUE(plugin.Messages().empty());
    }
    for (Peer& plugin : plugins)
        plugin.Reset();
    ASSERT_TRUE(WaitUntil([&] { return host_.server_.ConnectionCount() == 0; }));
    EXPECT_EQ(host_.channel_.PluginConnections().Count(), 0);
    if (channeltest::kResidentSizeIsMeaningful) {
        EXPECT_LT(channeltest::ResidentBytes("VmHWM"), before + 32 * 1024 * 1024);
        // Once the allocator hands back the pages it keeps free, the rest is what is held.
        ::malloc_trim(0);
        EXPECT_LT(channeltest::ResidentBytes(), before + 4 * 1024 * 1024);
    }

    // A plugin that comes next is served.
    Peer next = host_.ConnectPlugin();
    ASSERT_TRUE(next.Send(Registration("next")));
    ASSERT_TRUE(next.WaitForMessages(1));
    EXPECT_EQ(host_.channel_.PluginConnections().NamesText(), "next");
}

}  // namespace
}  // namespace tessarin
