/*
 * Routes messages between plugin connections and the account connection. Data from a plugin is cut
 * into messages by its connection's framer, then each is parsed and either gathered for the
 * account server or handled as a registration. Traffic the other way enters through
 * ForwardToPlugin, which looks up the plugin's name. The names in connections_ and the entries of
 * openRegistrations_ mirror each other and must change together, while PluginConnections_ may also
 * keep names whose connection has closed.
 */
#include "channel/LocalChannel.h"

#include <vector>

namespace tessarin {

LocalChannel::LocalChannel(ServerComponent& localServer, ClientComponent& client,
                           ChannelUser currentUser)
    : localServer_(localServer), client_(client), currentUser_(currentUser) {
    dataArrived_ = QObject::connect(&localServer_, &ServerComponent::DataArrived,
                                    [this] { LocalServer_DataArrived(); });
    clientLeft_ = QObject::connect(&localServer_, &ServerComponent::ClientDisconnected,
                                   [this] { LocalServer_ClientDisconnected(); });
}

LocalChannel::~LocalChannel() {
    // Both handlers captured this, so an event arriving after destruction would call into a dead
    // object.
    QObject::disconnect(dataArrived_);
    QObject::disconnect(clientLeft_);
}

void LocalChannel::LocalServer_DataArrived() {
    const Text address = ServerSenderAddress(localServer_);
    std::vector<Text> messages;
    // The messages land in a local vector before any is routed, so losing the connection entry
    // during the loop does not disturb them. The limit result is acted on at the end, after the
    // completed messages have been handled.
    const bool withinLimit =
        connections_[address].framer.Feed(ServerReceivedData(localServer_), messages);
    handling_ = address;
    handlingGone_ = false;
    collecting_ = true;
    for (const Text& text : messages) {
        // A reply that the connection does not read may have made the server drop it.
        if (handlingGone_)
            break;
        JsonObject message;
        message.Parse(text);
        RouteLocalMessage(message, address);
    }
    collecting_ = false;
    handling_.clear();
    // Runs even when the sender has gone meanwhile: what was gathered before that still goes out.
    if (!toAccountServer_.empty()) {
        ClientSend(client_, toAccountServer_);
        toAccountServer_.clear();
    }
    if (!withinLimit && !handlingGone_) {
        localServer_.CloseConnection(address);
        // Does nothing if closing the connection has already led to its entry being forgotten.
        ForgetConnection(address);
    }
}

void LocalChannel::LocalServer_ClientDisconnected() {
    const Text address = ServerSenderAddress(localServer_);
    // Tells the loop in LocalServer_DataArrived, which is still running further up the call stack,
    // to stop.
    if (collecting_ && address == handling_)
        handlingGone_ = true;
    ForgetConnection(address);
}

void LocalChannel::ForgetConnection(const Text& address) {
    const auto found = connections_.find(address);
    if (found == connections_.end())
        return;
    // The names leave openRegistrations_ but not the table, which is what lets DropAClosedName
    // pick them later.
    for (const Text& name : found->second.names)
        openRegistrations_.erase(name);
    connections_.erase(found);
}

bool LocalChannel::Register(const Text& name, const Text& address) {
    if (name.size() > kMaxNameBytes)
        return false;
    Connection& connection = connections_[address];
    const auto owner = openRegistrations_.find(name);
    const bool ownedHere = owner != openRegistrations_.end() && owner->second == address;
    // Registering a name again on the same connection takes no new slot, so it passes even when
    // all 16 are used.
    if (!ownedHere && connection.names.size() >= kMaxNamesPerConnection)
        return false;
    // A name already in the table just gets the new address; the table's bound matters for new
    // names alone.
    if (!PluginConnections_.UpdateAddress(name, address)) {
        if (PluginConnections_.Count() >= kMaxNames && !DropAClosedName())
            return false;
        PluginConnections_.AddAddress(name, address);
    }
    // The name is already in this connection's list; adding it again would use up a second slot.
    if (ownedHere)
        return true;
    if (owner != openRegistrations_.end()) {
        // Taken over from another open connection, which no longer holds it.
        const auto previous = connections_.find(owner->second);
        if (previous != connections_.end())
            std::erase(previous->second.names, name);
        owner->second = address;
    } else {
        openRegistrations_.emplace(name, address);
    }
    connection.names.push_back(name);
    return true;
}

bool LocalChannel::DropAClosedName() {
    // Names come in the order they were first added, and a later change of address does not move
    // them. Returning right after the removal means the loop does not go on over a changed vector.
    for (const Text& name : PluginConnections_.Names()) {
        // A copy: the removal takes the entry's own text away.
        if (!openRegistrations_.count(name))
            return PluginConnections_.Remove(Text(name));
    }
    return false;
}

void LocalChannel::RouteLocalMessage(JsonObject& message, const Text& senderAddress) {
    const Text target = message.GetText("target");
    const Text localMode = message.GetText("local_mode");
    if (target == "server") {
        ForwardToAccountServer(message);
        return;
    }
    if (target == "client" && localMode == "$connect") {
        if (Register(message.GetText("$plugin"), senderAddress))
            ReplyUserData(senderAddress);
    }
}

void LocalChannel::ForwardToAccountServer(JsonObject& message) {
    message.SetText("index", currentUser_.idx);
    // During an arrival the text joins the batch that LocalServer_DataArrived sends; a call from
    // elsewhere is written at once, as nothing would flush the batch.
    if (collecting_)
        toAccountServer_ += message.ToText();
    else
        ClientSend(client_, message.ToText());
}

void LocalChannel::ReplyUserData(const Text& address) {
    JsonObject reply;
    reply.SetText("local_mode", "return_userdata");
    reply.SetText("name", currentUser_.nam);
    reply.SetText("user", currentUser_.usr);
    reply.SetText("email", currentUser_.eml);
    reply.SetText("qq", currentUser_.qq);
    ServerSend(localServer_, address, reply.ToText());
}

void LocalChannel::ForwardToPlugin(const JsonObject& message) {
    const Text name = message.GetText("$plugin");
    const Text address = PluginConnections_.GetAddress(name);
    const auto open = openRegistrations_.find(name);
    // The table alone is not enough: if a plugin on port 5000 leaves and another connection gets
    // port 5000, the table still maps the old name there, but openRegistrations_ no longer holds
    // it and nothing is sent.
    if (address.empty() || open == openRegistrations_.end() || open->second != address)
        return;
    ServerSend(localServer_, address, message.ToText());
}

}  // namespace tessarin
