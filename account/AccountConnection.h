#pragma once
// The account connection: the one TCP connection to the account server, the dispatcher of what
// arrives on it, and what the client sends on it besides the Login window's requests.
//
// TCP keeps no message boundaries, so arrivals are cut into messages (one complete top-level
// JSON object each, in order); bytes outside objects, the server's whitespace or a partial
// object that never ends within the framer's limit are dropped.

#include <QObject>

#include <deque>
#include <functional>

#include "account/AccountOutcomes.h"
#include "account/AccountState.h"
#include "json/JsonObject.h"
#include "platform/Deployment.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/components/ClientComponent.h"
#include "platform/components/Clock.h"
#include "platform/components/MessageFramer.h"

namespace tessarin {

// Receives account-server messages whose "target" is "local" (the app hands them to the local
// plugin channel).
using LocalMessageHandler = std::function<void(const JsonObject& message)>;

// ClientConnect to the deployment's account host and port; true when connected. Slow: meant for
// a worker thread.
bool ConnectAccountServer(ClientComponent& client, const Deployment& deployment);
// Starts ConnectAccountServer on a new worker thread and returns at once; the thread makes one
// attempt and ends. client must outlive the thread. The thread's handle, 0 when none started.
ThreadHandle ConnectAccountServerThread(ClientComponent& client, const Deployment& deployment);

class AccountConnection : public QObject {
    Q_OBJECT

  public:
    // Listens to client's events; client and state must outlive this object. Everything here
    // runs on the thread that owns client (the user-interface thread).
    AccountConnection(ClientComponent& client, AccountState& state, QObject* parent = nullptr);

    // Who is told the outcomes of login and registration replies; until one is set the replies
    // are ignored.
    void SetOutcomes(AccountOutcomes* outcomes) { outcomes_ = outcomes; }
    void SetLocalMessageHandler(LocalMessageHandler handler) { localHandler_ = std::move(handler); }

    ClientComponent& Client() { return client_; }

    // Handles one message text as the server sent it: relays it when its "target" is "local",
    // else acts on its "m" ("pt_rn", "lg_bk", "rg_bk"); anything else is ignored.
    void DispatchServerMessage(const Text& message);

    // Sends {"m":"cd_rt","pt_vl","eml"}.
    void SendCodeRequest(const Text& ptValue, const Text& email);
    // Sends {"m":"lve","idx"} when CurrentUser is signed in; true when one was due.
    bool SendLeaveMessage();

    // Sends the heartbeat text.
    void Clock_HeartPackage_Tick();
    // Sets clock to the deployment's heartbeat interval, sends a heartbeat on every tick and
    // starts it.
    void AttachHeartbeat(Clock& clock, const Deployment& deployment);

    // The client component's events.
    void Client_DataArrived();
    void Client_Disconnected();

  private:
    ClientComponent& client_;
    AccountState& state_;
    AccountOutcomes* outcomes_ = nullptr;
    LocalMessageHandler localHandler_;
    MessageFramer framer_;
    std::deque<Text> pending_;  // framed messages not yet dispatched, in arrival order
    bool dispatching_ = false;
};

}  // namespace tessarin
