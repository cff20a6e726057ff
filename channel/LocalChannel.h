#pragma once
// The local plugin channel: the host's side of the message path between plugins and the account
// server. Plugins connect to LocalServer, register their name with {"target":"client",
// "local_mode":"$connect","$plugin":name} and get the user's data back; their messages with
// "target" "server" go out on the account connection with "index" set to the user's idx; the
// account server's messages with "target" "local" go to the connection registered under their
// "$plugin". Every other message is ignored without a reply.
//
// Each connection keeps its own receive buffer, so messages that TCP splits or joins are still
// taken one by one; a connection whose unfinished message passes the framer's limit is closed.
// Everything runs on the user-interface thread, in the components' events.
//
// What plugins can make the host keep is bounded: a name is at most kMaxNameBytes, a connection
// holds at most kMaxNamesPerConnection names, and the table at most kMaxNames entries. A
// registration past a bound is ignored like any message the host does not take: no entry, no
// reply. When the table is full, the oldest name whose connection has closed gives way to the
// new one; as every open connection's names fit in it, one always can.

#include <QMetaObject>

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "channel/ChannelUser.h"
#include "channel/ClientTable.h"
#include "json/JsonObject.h"
#include "platform/Types.h"
#include "platform/components/ClientComponent.h"
#include "platform/components/MessageFramer.h"
#include "platform/components/ServerComponent.h"

namespace tessarin {

class LocalChannel {
  public:
    // A plugin's name is the name of its folder, which Linux file systems keep to 255 bytes.
    static constexpr std::size_t kMaxNameBytes = 255;
    static constexpr std::size_t kMaxNamesPerConnection = 16;
    static constexpr int kMaxNames =
        ServerComponent::kMaxConnections * static_cast<int>(kMaxNamesPerConnection);

    // Listens to localServer's events; the three must outlive this object. currentUser is read
    // at the moment each message is handled.
    LocalChannel(ServerComponent& localServer, ClientComponent& client, ChannelUser currentUser);
    ~LocalChannel();

    LocalChannel(const LocalChannel&) = delete;
    LocalChannel& operator=(const LocalChannel&) = delete;

    // Plugin name to the address of the connection that registered it last; names of closed
    // connections stay until the table needs their room.
    ClientTable& PluginConnections() { return PluginConnections_; }
    const ClientTable& PluginConnections() const { return PluginConnections_; }

    // LocalServer's data-arrived event: routes every message the arrival completes.
    void LocalServer_DataArrived();
    // LocalServer's client-left event: forgets the connection's unfinished message and the
    // names it registered (they stay in the table, but nothing goes to them any more). If the
    // connection is the one whose arrival is being handled, the rest of the arrival is dropped.
    void LocalServer_ClientDisconnected();

    // Acts on one plugin message by its "target" and "local_mode".
    void RouteLocalMessage(JsonObject& message, const Text& senderAddress);
    // Sends the message on the account connection with "index" set to the user's idx; messages
    // of one arrival go out together once the arrival is handled.
    void ForwardToAccountServer(JsonObject& message);
    // Sends {"local_mode":"return_userdata","name","user","email","qq"} to the address.
    void ReplyUserData(const Text& address);
    // Sends an account-server message, serialised anew, to the connection registered under its
    // "$plugin"; nothing when that name never registered or its connection has closed, even when
    // a later connection happens to have the same address.
    void ForwardToPlugin(const JsonObject& message);

  private:
    // What the channel keeps for an open connection that has sent something.
    struct Connection {
        MessageFramer framer;
        std::vector<Text> names;  // the names registered to it now
    };

    // Registers the name to the connection at address; false, with no change, past a bound.
    bool Register(const Text& name, const Text& address);
    // Removes the oldest name whose connection has closed; false when there is none.
    bool DropAClosedName();
    // The connection at address has gone.
    void ForgetConnection(const Text& address);

    ServerComponent& localServer_;
    ClientComponent& client_;
    ChannelUser currentUser_;
    ClientTable PluginConnections_;
    std::unordered_map<Text, Connection> connections_;  // by address
    // Names registered on a connection that is still open, with its address: a closed
    // connection's port may be reused by a later one, which must not get the old name's messages.
    std::unordered_map<Text, Text> openRegistrations_;
    // The connection whose arrival is being handled, and whether it has gone meanwhile.
    Text handling_;
    bool handlingGone_ = false;
    // While one arrival is handled, what it relays to the account server, sent in one write.
    bool collecting_ = false;
    Text toAccountServer_;
    QMetaObject::Connection dataArrived_;
    QMetaObject::Connection clientLeft_;
};

}  // namespace tessarin
