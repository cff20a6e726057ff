// The client's relay as the program wires it, alone in a process: the local server with the
// plugin channel, and the account connection whose "target" "local" messages go back through
// ForwardToPlugin.   tessarin-bench-relay-host ACCOUNT_PORT
// Prints "port N" once the local server listens.

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "account/AccountConnection.h"
#include "account/AccountState.h"
#include "channel/LocalChannel.h"
#include "platform/components/ClientComponent.h"
#include "platform/components/ServerComponent.h"

int main(int argc, char** argv) {
    using namespace tessarin;
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessarin-bench-relay-host ACCOUNT_PORT\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    AccountState state;
    state.CurrentUser.idx = "3";

    ClientComponent client;
    if (!ClientConnect(client, "127.0.0.1", std::atoi(argv[1]))) {
        std::fprintf(stderr, "tessarin-bench-relay-host: no account server\n");
        return 1;
    }

    ServerComponent localServer;
    if (!localServer.Listen(0))
        return 1;
    const UserRecord& user = state.CurrentUser;
    LocalChannel channel(localServer, client, {user.idx, user.nam, user.usr, user.eml, user.qq});
    AccountConnection account(client, state);
    account.SetLocalMessageHandler(
        [&channel](const JsonObject& message) { channel.ForwardToPlugin(message); });

    std::printf("port %d\n", localServer.Port());
    std::fflush(stdout);
    return application.exec();
}
