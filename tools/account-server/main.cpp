// tessarin-account-server: the reference account server for tests and the local demo.
//
//   tessarin-account-server [--port N] [--data DIR] [--code-lifetime SECONDS]
//                           [--idle-limit SECONDS] [--demo-password TEXT]
//
// Prints "port N" once it listens, then "code EMAIL CODE" for every verification code it makes
// (it sends no mail). Users live in DIR/users.json, seeded with one demo user (account "demo")
// when the file is missing. Defaults: port 50083, data folder ".", codes live 300 s, a
// connection that sends nothing for 120 s is closed, demo password "demo" (at most 256 bytes).
// What a peer may send and cost is bounded as AccountServer.h lists.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "tools/account-server/AccountServer.h"
#include "tools/account-server/UserStore.h"

namespace {

tessarin::accountserver::AccountServer* runningServer = nullptr;

void StopOnSignal(int) {
    if (runningServer)
        runningServer->RequestStop();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tessarin-account-server [--port N] [--data DIR] "
                 "[--code-lifetime SECONDS] [--idle-limit SECONDS] [--demo-password TEXT]\n"
                 "  --port N                 listen on 127.0.0.1:N, 0 for any free port "
                 "(default 50083)\n"
                 "  --data DIR               keep the users in DIR/users.json (default .)\n"
                 "  --code-lifetime SECONDS  how long a verification code is good (default "
                 "300)\n"
                 "  --idle-limit SECONDS     close a connection that sends nothing for this "
                 "long (default 120)\n"
                 "  --demo-password TEXT     the demo user's password when the user file is "
                 "made, at most 256 bytes (default demo)\n");
    return 2;
}

bool ReadNumber(const char* text, long minimum, long maximum, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= minimum && value <= maximum;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessarin::accountserver;
    ServerOptions options;
    std::string dataFolder = ".";
    std::string demoPassword = "demo";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        long number = 0;
        if (option == "--port" && ReadNumber(value, 0, 65535, number)) {
            options.port = static_cast<int>(number);
        } else if (option == "--code-lifetime" && ReadNumber(value, 0, 86400, number)) {
            options.codeLifetime = std::chrono::seconds(number);
        } else if (option == "--idle-limit" && ReadNumber(value, 1, 86400, number)) {
            options.idleLimit = std::chrono::seconds(number);
        } else if (option == "--data") {
            dataFolder = value;
        } else if (option == "--demo-password" &&
                   std::strlen(value) <= AccountServer::kMaxPasswordBytes) {
            demoPassword = value;
        } else {
            return Usage();
        }
    }

    if (!tessarin::CreateFolder(dataFolder)) {
        std::fprintf(stderr, "tessarin-account-server: cannot create %s\n", dataFolder.c_str());
        return 1;
    }
    UserStore users(dataFolder);
    const StoredUser demo{"0", "Demo", "demo", "demo@example.com", "10000", false, {}};
    if (!users.Load(demo, demoPassword)) {
        std::fprintf(stderr, "tessarin-account-server: cannot read or seed %s\n",
                     users.Path().c_str());
        return 1;
    }

    AccountServer server(users, options, stdout);
    if (!server.Listen()) {
        std::fprintf(stderr, "tessarin-account-server: cannot listen on 127.0.0.1:%d\n",
                     options.port);
        return 1;
    }
    runningServer = &server;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    std::printf("port %d\n", server.Port());
    std::fflush(stdout);
    const bool ok = server.Run();
    runningServer = nullptr;
    return ok ? 0 : 1;
}
