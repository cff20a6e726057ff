#pragma once
// The reference account server: the server side of the account protocol over plain TCP on
// 127.0.0.1, one poll loop, no threads.
//
// Per connection: a fresh "pt_rn" on accept; "lg_rt" answered with "lg_bk"; "cd_rt" (carrying the
// connection's pt_vl) makes a 6-digit code for the e-mail, printed as "code EMAIL CODE" on the
// output in place of a mail; "cd_ck" answered with "rg_bk"; "lve" ends the session; a message
// whose "target" is "server" is echoed with "target" "local"; anything else, heartbeats
// included, is ignored.

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "json/JsonObject.h"
#include "platform/Types.h"
#include "platform/components/MessageFramer.h"
#include "tools/account-server/UserStore.h"

namespace tessarin::accountserver {

struct ServerOptions {
    int port = 50083;
    std::chrono::seconds codeLifetime{300};
};

class AccountServer {
  public:
    AccountServer(UserStore& users, ServerOptions options, std::FILE* output);
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port) and listens; false when that failed.
    bool Listen();
    // The port listened on.
    int Port() const { return port_; }
    // Serves until a stop was requested; false on a failure of the loop itself.
    bool Run();
    // Safe from a signal handler.
    void RequestStop();

  private:
    struct Session;
    struct PendingCode {
        Text code;
        std::chrono::steady_clock::time_point expires;
    };

    void Accept();
    void Read(Session& session);
    void Flush(Session& session);
    void Handle(Session& session, const Text& message);
    void HandleLogin(Session& session, const JsonObject& request);
    void HandleCodeRequest(Session& session, const JsonObject& request);
    void HandleRegistration(Session& session, const JsonObject& request);
    void Send(Session& session, const Text& text);
    void Close(int fd);
    bool IsLoggedInElsewhere(const Text& idx, const Session& except) const;

    UserStore& users_;
    ServerOptions options_;
    std::FILE* output_;
    int listenFd_ = -1;
    int port_ = 0;
    int wakeFds_[2] = {-1, -1};
    std::map<int, std::unique_ptr<Session>> sessions_;
    std::map<Text, PendingCode> codes_;  // by e-mail address
};

}  // namespace tessarin::accountserver
