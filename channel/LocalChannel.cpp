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
    QObject::disconnect(dataArrived_);
    QObject::disconnect(clientLeft_);
}

void LocalChannel::LocalServer_DataArrived() {
    const Text address = ServerSenderAddress(localServer_);
    std::vector<Text> messages;
    const bool withinLimit = framers_[address].Feed(ServerReceivedData(localServer_), messages);
    collecting_ = true;
    for (const Text& text : messages) {
        JsonObject message;
        message.Parse(text);
        RouteLocalMessage(message, address);
    }
    collecting_ = false;
    if (!toAccountServer_.empty()) {
        ClientSend(client_, toAccountServer_);
        toAccountServer_.clear();
    }
    if (!withinLimit) {
        localServer_.CloseConnection(address);
        ForgetConnection(address);
    }
}

void LocalChannel::LocalServer_ClientDisconnected() {
    ForgetConnection(ServerSenderAddress(localServer_));
}

void LocalChannel::ForgetConnection(const Text& address) {
    framers_.erase(address);
    std::erase_if(openRegistrations_, [&](const auto& entry) { return entry.second == address; });
}

void LocalChannel::RouteLocalMessage(JsonObject& message, const Text& senderAddress) {
    const Text target = message.GetText("target");
    const Text localMode = message.GetText("local_mode");
    if (target == "server") {
        ForwardToAccountServer(message);
        return;
    }
    if (target == "client" && localMode == "$connect") {
        const Text name = message.GetText("$plugin");
        if (!PluginConnections_.AddAddress(name, senderAddress))
            PluginConnections_.UpdateAddress(name, senderAddress);
        openRegistrations_[name] = senderAddress;
        ReplyUserData(senderAddress);
    }
}

void LocalChannel::ForwardToAccountServer(JsonObject& message) {
    message.SetText("index", currentUser_.idx);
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
    if (address.empty() || open == openRegistrations_.end() || open->second != address)
        return;
    ServerSend(localServer_, address, message.ToText());
}

}  // namespace tessarin
