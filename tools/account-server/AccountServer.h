#pragma once
// The reference account server: the server side of the account protocol over plain TCP on
// 127.0.0.1, one poll loop, with password hashing on a small worker pool.
//
// Per connection: a fresh "pt_rn" on accept; "lg_rt" answered with "lg_bk"; "cd_rt" (carrying the
// connection's pt_vl) makes a 6-digit code for the e-mail, printed as "code EMAIL CODE" on the
// output in place of a mail; "cd_ck" answered with "rg_bk"; "lve" ends the session; a message
// whose "target" is "server" is echoed with "target" "local"; anything else, heartbeats
// included, is ignored.
//
// What one peer may cost is bounded, so that no peer can starve the others:
// - a message is at most kMaxMessageBytes and a peer's unsent replies at most kMaxOutputBytes;
//   past either the connection is closed; at most kMaxSessions connections are served at once,
//   and one that sends nothing for the idle limit is closed;
// - a code lives as CodeBook says: for its address and its connection, a few wrong tries, its
//   lifetime; a connection holds one live code at a time, and so does an address;
// - a connection has one login or registration at the worker pool at a time; one more that
//   comes meanwhile waits and is handled after it, any further one is dropped;
// - over-long fields are refused with the status that is true for them: an account name no
//   account can have gets "-1", a password no account can have "-2", an address or code no
//   code was made for "-2"; a code request for such an address, or a registration with an
//   over-long name or password, has no fitting status and is dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include "json/JsonObject.h"
#include "platform/Types.h"
#include "platform/components/MessageFramer.h"
#include "tools/account-server/CodeBook.h"
#include "tools/account-server/UserStore.h"
#include "tools/account-server/WorkerPool.h"

namespace tessarin::accountserver {

struct ServerOptions {
    int port = 50083;
    std::chrono::seconds codeLifetime{300};
    // Clients send a heartbeat every 30 s, signed in or not.
    std::chrono::seconds idleLimit{120};
};

class AccountServer {
  public:
    static constexpr std::size_t kMaxSessions = 256;
    // The protocol's own messages are well under 1 KiB; the rest is room for echoed messages.
    static constexpr std::size_t kMaxMessageBytes = 64 * 1024;
    static constexpr std::size_t kMaxOutputBytes = 256 * 1024;
    // Field limits, in bytes. Accounts made by registration are named after their address.
    static constexpr std::size_t kMaxAddressBytes = 254;
    static constexpr std::size_t kMaxAccountBytes = kMaxAddressBytes;
    static constexpr std::size_t kMaxNameBytes = 64;
    static constexpr std::size_t kMaxPasswordBytes = 256;
    static constexpr std::size_t kMaxCodeBytes = 16;

    AccountServer(UserStore& users, ServerOptions options, std::FILE* output);
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    // Binds 127.0.0.1:port (0: any free port), listens and starts the workers; false when that
    // failed.
    bool Listen();
    // The port listened on.
    int Port() const { return port_; }
    // Serves until a stop was requested; false on a failure of the loop itself.
    bool Run();
    // Safe from a signal handler.
    void RequestStop();

  private:
    using Clock = std::chrono::steady_clock;
    struct Session;

    void Accept();
    void Read(Session& session);
    void Flush(Session& session);
    void Handle(Session& session, const Text& message);
    void HandleLogin(Session& session, const JsonObject& request);
    void HandleCodeRequest(Session& session, const JsonObject& request);
    void HandleRegistration(Session& session, const JsonObject& request);
    void FinishLogin(std::uint64_t serial, const Text& usr, const Text& pwd, bool matches);
    void FinishRegistration(std::uint64_t serial, const Text& nam, const Text& eml, const Text& pwd,
                            const Text& pwdHash);
    // The session whose work came back, marked free for its next request; nothing when it has
    // closed meanwhile.
    Session* ResumeAfterWork(std::uint64_t serial);
    void HandleWaitingRequest(Session& session);
    void Send(Session& session, const Text& text);
    void Close(int fd);
    void CloseFinishedAndIdle(Clock::time_point now);
    int MillisecondsToNextIdleCheck(Clock::time_point now) const;
    bool IsLoggedInElsewhere(const Text& idx, const Session& except) const;

    UserStore& users_;
    ServerOptions options_;
    std::FILE* output_;
    CodeBook codes_;
    int listenFd_ = -1;
    int port_ = 0;
    int wakeFds_[2] = {-1, -1};
    std::uint64_t nextSerial_ = 1;
    std::map<int, std::unique_ptr<Session>> sessions_;
    // Last, so that it is stopped first: its completions refer to the members above.
    WorkerPool workers_;
};

}  // namespace tessarin::accountserver
