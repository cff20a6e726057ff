#include "account/AccountConnection.h"

#include <vector>

#include "account/AccountProtocol.h"

namespace tessarin {

bool ConnectAccountServer(ClientComponent& client, const Deployment& deployment) {
    return ClientConnect(client, deployment.accountHost, deployment.accountPort);
}

ThreadHandle ConnectAccountServerThread(ClientComponent& client, const Deployment& deployment) {
    ThreadHandle handle = 0;
    // The thread gets its own copy of the deployment: the caller's may be gone before it runs.
    StartThread([&client, deployment] { ConnectAccountServer(client, deployment); }, &handle);
    return handle;
}

AccountConnection::AccountConnection(ClientComponent& client, AccountState& state, QObject* parent)
    : QObject(parent), client_(client), state_(state) {
    connect(&client_, &ClientComponent::DataArrived, this, &AccountConnection::Client_DataArrived);
    connect(&client_, &ClientComponent::Disconnected, this,
            &AccountConnection::Client_Disconnected);
}

void AccountConnection::Client_DataArrived() {
    std::vector<Text> messages;
    framer_.Feed(ClientReceivedData(client_), messages);
    for (Text& message : messages)
        pending_.push_back(std::move(message));
    // A reaction that waits runs a nested event loop, in which more data may arrive: that data
    // is only queued here, and the outer loop below handles it in order once the current
    // message is done.
    if (dispatching_)
        return;
    dispatching_ = true;
    while (!pending_.empty()) {
        Text message = std::move(pending_.front());
        pending_.pop_front();
        DispatchServerMessage(message);
    }
    dispatching_ = false;
}

void AccountConnection::Client_Disconnected() {
    // There is no reconnect; an unfinished message can never be completed.
    framer_.Reset();
}

void AccountConnection::DispatchServerMessage(const Text& message) {
    JsonObject reply;
    reply.Parse(message);  // what does not parse reads as empty members and is ignored
    const Text kind = reply.GetText("m");
    if (reply.GetText("target") == "local") {
        if (localHandler_)
            localHandler_(reply);
        return;
    }
    if (kind == "pt_rn") {
        state_.PtValue = reply.GetText("pt_vl");
    } else if (kind == "lg_bk") {
        if (!outcomes_)
            return;
        const Text status = reply.GetText("lg_bk_st");
        if (status == "0") {
            outcomes_->LoginCompleted(reply);
        } else {
            outcomes_->LoginRefused(status, LoginFailureMessage(status));
        }
    } else if (kind == "rg_bk") {
        if (!outcomes_)
            return;
        const Text status = reply.GetText("rg_bk_st");
        if (status == "0") {
            outcomes_->RegistrationCompleted(reply);
        } else if (auto box = RegistrationFailureMessage(status)) {
            outcomes_->RegistrationRefused(status, *box);
        }
    }
}

void AccountConnection::SendCodeRequest(const Text& ptValue, const Text& email) {
    ClientSend(client_, BuildCodeRequest(ptValue, email));
}

bool AccountConnection::SendLeaveMessage() {
    const Text message = BuildLeaveMessage(state_.CurrentUser);
    if (message.empty())
        return false;
    ClientSend(client_, message);
    return true;
}

void AccountConnection::Clock_HeartPackage_Tick() {
    ClientSend(client_, HeartbeatText());
}

void AccountConnection::AttachHeartbeat(Clock& clock, const Deployment& deployment) {
    clock.SetInterval(deployment.heartbeatIntervalMs);
    connect(&clock, &Clock::Tick, this, &AccountConnection::Clock_HeartPackage_Tick);
    clock.Start();
}

}  // namespace tessarin
