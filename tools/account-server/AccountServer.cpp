/*
 * Serves sign-in, registration codes and registration as JSON messages over TCP connections on the
 * loopback address. One poll loop in Run accepts connections, reads requests, sends replies and
 * closes what is finished or idle. Password hashing is handed to worker threads, and each result
 * comes back as a closure that finds its session again by serial number. Until then the session is
 * marked atWorkers and can hold one further request. Listen has to succeed before Run, and
 * RequestStop ends the loop through a pipe.
 */
#include "tools/account-server/AccountServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "json/JsonObject.h"

namespace tessarin::accountserver {
namespace {

// Argon2id takes 16 MiB a hash; two at once keep logins flowing without much memory.
constexpr int kHashWorkers = 2;

// 16 random bytes become 32 hex digits, and the buffer has one more place for the closing zero.
// Listen has initialised libsodium before any session asks for a value.
Text FreshPtValue() {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

// An address is printed on its own line and used as a key: no blanks or control bytes.
bool IsPrintableAddress(const Text& eml) {
    if (eml.empty() || eml.size() > AccountServer::kMaxAddressBytes)
        return false;
    // Read as unsigned, since bytes from 0x80 up could otherwise be negative and count as control
    // bytes. UTF-8 letters therefore pass, while "a b" is refused for its blank.
    for (unsigned char c : eml) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

// The member that holds the status differs by kind: lg_bk carries lg_bk_st, and rg_bk carries
// rg_bk_st.
Text StatusReply(const char* kind, const char* statusMember, const char* status) {
    JsonObject reply;
    reply.SetText("m", kind);
    reply.SetText(statusMember, status);
    return reply.ToText();
}

// The reply to a successful login or registration, marked by status 0. Both send the same user
// fields.
Text UserReply(const char* kind, const char* statusMember, const StoredUser& user,
               const Text& password) {
    JsonObject reply;
    reply.SetText("m", kind);
    reply.SetText(statusMember, "0");
    reply.SetText("idx", user.idx);
    reply.SetText("nam", user.nam);
    reply.SetText("usr", user.usr);
    // The password the client proved it knows; the store holds only its hash.
    reply.SetText("pwd", password);
    reply.SetText("eml", user.eml);
    reply.SetText("qq", user.qq);
    return reply.ToText();
}

}  // namespace

// The state of one connection. The poll loop finds it by fd, while finished work finds it by
// serial. It does not close its own fd; Close and the server's destructor do.
struct AccountServer::Session {
    int fd = -1;
    std::uint64_t serial = 0;  // never reused, unlike fd
    MessageFramer framer;
    // Bytes the socket has not yet taken. Flush removes them from the front, and Run asks for
    // POLLOUT as long as some remain.
    Bytes output;
    Text ptValue;
    Text userIdx;  // empty while nobody is signed in on this connection
    Clock::time_point lastHeard;
    bool atWorkers = false;       // a login or registration is being hashed
    std::optional<Text> waiting;  // the one request that came meanwhile
    // Once set, nothing more is read or queued. The session is removed when its output is empty.
    bool closing = false;
};

AccountServer::AccountServer(UserStore& users, ServerOptions options, std::FILE* output)
    : users_(users), options_(options), output_(output), codes_(options.codeLifetime) {}

AccountServer::~AccountServer() {
    for (auto& [fd, session] : sessions_)
        ::close(fd);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    for (int fd : wakeFds_) {
        // Listen may have failed before the pipe was made, so the descriptors are checked first.
        if (fd >= 0)
            ::close(fd);
    }
}

// A failed step returns false and leaves whatever is already open to the destructor.
bool AccountServer::Listen() {
    // A result of 1 means that libsodium was initialised before, so only a negative one is a
    // failure.
    if (sodium_init() < 0)
        return false;
    // Non-blocking, so that the write in RequestStop cannot hang on a full pipe.
    if (::pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    // Lets a restarted server bind its port while connections of the previous run still linger in
    // the kernel.
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(options_.port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0)
        return false;
    // With port 0 the kernel picks a free port, so the real number is read back from the socket.
    socklen_t length = sizeof address;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    return workers_.Start(kHashWorkers);
}

// Uses nothing but write, which may also be called from a signal handler. The result can be
// ignored: if the pipe is full, a wake-up is already waiting. Run never reads the byte, so a stop
// requested before Run starts still takes effect.
void AccountServer::RequestStop() {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
}

// Returns true after RequestStop and false when poll fails for a reason other than an interrupting
// signal.
bool AccountServer::Run() {
    std::vector<pollfd> entries;
    for (;;) {
        // Rebuilt each turn, as sessions and their wishes change. Places 0 to 2 are the wake pipe,
        // the listening socket and the workers; the sessions start at 3.
        entries.clear();
        entries.push_back({wakeFds_[0], POLLIN, 0});
        entries.push_back({listenFd_, POLLIN, 0});
        entries.push_back({workers_.ReadyFd(), POLLIN, 0});
        for (auto& [fd, session] : sessions_) {
            // A closing session is only waited on until its last replies have left.
            short events = session->closing ? 0 : POLLIN;
            if (!session->output.empty())
                events |= POLLOUT;
            entries.push_back({fd, events, 0});
        }
        const int ready =
            ::poll(entries.data(), entries.size(), MillisecondsToNextIdleCheck(Clock::now()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (entries[0].revents != 0)
            return true;
        if (entries[2].revents & POLLIN)
            workers_.RunFinished();
        // Connections accepted now are not in entries yet, so they are first polled in the next
        // turn.
        if (entries[1].revents & POLLIN)
            Accept();
        for (size_t i = 3; i < entries.size(); ++i) {
            const auto found = sessions_.find(entries[i].fd);
            if (found == sessions_.end() || entries[i].revents == 0)
                continue;
            // Sessions are erased only after this loop, in CloseFinishedAndIdle, so the reference
            // holds through Flush and Read.
            Session& session = *found->second;
            if (entries[i].revents & POLLOUT)
                Flush(session);
            if (session.closing) {
                // The peer is gone and the rest cannot be delivered. With the output emptied, the
                // session counts as finished; otherwise poll would keep reporting it.
                if (entries[i].revents & (POLLHUP | POLLERR))
                    session.output.clear();
            } else if (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                // A hang-up or error is read as well: recv then reports the end or the error, and
                // Read marks the session as closing.
                Read(session);
            }
        }
        CloseFinishedAndIdle(Clock::now());
    }
}

void AccountServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Taken and closed at once. Left in the queue, the connection would keep the listening
        // socket readable and the loop spinning.
        if (sessions_.size() >= kMaxSessions) {
            ::close(fd);
            continue;
        }
        // Replies are small, and without this the kernel could hold one back until earlier data is
        // acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto session = std::make_unique<Session>();
        session->fd = fd;
        session->serial = nextSerial_++;
        session->ptValue = FreshPtValue();
        session->lastHeard = Clock::now();
        // Taken before the pointer moves into the map; the object itself stays where it is.
        Session& added = *session;
        sessions_[fd] = std::move(session);
        // The first message on a connection. The client has to return this value when it asks for
        // a registration code.
        JsonObject push;
        push.SetText("m", "pt_rn");
        push.SetText("pt_vl", added.ptValue);
        Send(added, push.ToText());
    }
}

void AccountServer::Read(Session& session) {
    // One read a turn, so that a peer that sends without pause cannot hold up the others.
    char buffer[16384];
    ssize_t got = 0;
    do {
        got = ::recv(session.fd, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    // Zero means the peer has closed, a negative value that the connection failed. Unsent output
    // is dropped too, so that the session is removed at the end of this turn.
    if (got <= 0) {
        session.closing = true;
        session.output.clear();
        return;
    }
    // Any byte counts: the heartbeat is not JSON.
    session.lastHeard = Clock::now();
    std::vector<Text> messages;
    // The framer's own bound is far above ours; what it holds back never passes ours by much.
    bool tooLong =
        !session.framer.Feed(std::string_view(buffer, static_cast<size_t>(got)), messages) ||
        session.framer.PendingBytes() > kMaxMessageBytes;
    for (const Text& message : messages) {
        // An earlier message of the same read may have ended the session, for example lve or a
        // reply that overran the output limit. The rest is then ignored.
        if (session.closing)
            return;
        if (message.size() > kMaxMessageBytes) {
            tooLong = true;
            break;
        }
        Handle(session, message);
    }
    // Checked after the loop, so complete messages that came before the oversized one are still
    // handled.
    if (tooLong) {
        session.closing = true;
        session.output.clear();
    }
}

// Sends until the buffer is empty or the socket is full. If 600 of 1000 bytes are taken and the
// socket then refuses more, 400 stay for the next POLLOUT.
void AccountServer::Flush(Session& session) {
    while (!session.output.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error code; without it,
        // SIGPIPE would end the process by default.
        const ssize_t sent =
            ::send(session.fd, session.output.data(), session.output.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                session.output.clear();
                session.closing = true;
            }
            return;
        }
        session.output.erase(0, static_cast<size_t>(sent));
    }
}

// New text goes behind what is still unsent, so replies keep their order. The session may be
// closing when this returns, but it is not erased here, so the caller's reference stays valid.
void AccountServer::Send(Session& session, const Text& text) {
    if (session.closing)
        return;
    if (session.output.size() + text.size() > kMaxOutputBytes) {
        // A peer that does not read its replies is dropped rather than buffered without end.
        session.output.clear();
        session.closing = true;
        return;
    }
    session.output += text;
    Flush(session);
}

// Destroys the Session, so no reference to it may be used afterwards. The kernel may give the same
// fd to the next connection.
void AccountServer::Close(int fd) {
    ::close(fd);
    sessions_.erase(fd);
}

void AccountServer::CloseFinishedAndIdle(Clock::time_point now) {
    // Collected first, because Close erases from the map that the loop walks through.
    std::vector<int> done;
    for (const auto& [fd, session] : sessions_) {
        // A session waiting for the workers is waiting on us, not idle.
        const bool idle = !session->atWorkers && now - session->lastHeard >= options_.idleLimit;
        if (idle || (session->closing && session->output.empty()))
            done.push_back(fd);
    }
    for (int fd : done)
        Close(fd);
}

// The result is the timeout for poll: -1 waits without limit when no session can become idle, and
// 0 checks at once. Sessions at the workers are left out, as their results wake the loop through
// the workers' own descriptor.
int AccountServer::MillisecondsToNextIdleCheck(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    for (const auto& [fd, session] : sessions_) {
        if (session->atWorkers)
            continue;
        const Clock::time_point due = session->lastHeard + options_.idleLimit;
        next = next ? std::min(*next, due) : due;
    }
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // Rounded up, so that the check after the wait finds the session due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    // Capped at an hour, so that a long idle limit still fits an int. Waking early does no harm,
    // since the wait is simply worked out again.
    return static_cast<int>(std::min<long long>(wait, 60 * 60 * 1000));
}

void AccountServer::Handle(Session& session, const Text& message) {
    JsonObject request;
    // The heartbeat ends here, after Read has already counted it as a sign of life. Unknown kinds
    // are likewise passed over without a reply.
    if (!request.Parse(message))
        return;
    // Such a message is sent back with only its target changed, before its kind is looked at.
    if (request.GetText("target") == "server") {
        request.SetText("target", "local");
        Send(session, request.ToText());
        return;
    }
    const Text kind = request.GetText("m");
    if ((kind == "lg_rt" || kind == "cd_ck") && session.atWorkers) {
        // Keeps the replies in order; a client has one login or registration outstanding, and
        // at most one more after the user gave up waiting.
        if (!session.waiting)
            session.waiting = message;
        return;
    }
    if (kind == "lg_rt") {
        HandleLogin(session, request);
    } else if (kind == "cd_rt") {
        HandleCodeRequest(session, request);
    } else if (kind == "cd_ck") {
        HandleRegistration(session, request);
    } else if (kind == "lve") {
        // The user is signed out at once and can sign in elsewhere, while replies already queued
        // are still sent before the connection closes.
        session.userIdx.clear();
        session.closing = true;
    }
}

// A closing session does not count, so a user can come back while the old connection is still
// emptying. The asking session is left out, so signing in again on the same connection is not
// refused.
bool AccountServer::IsLoggedInElsewhere(const Text& idx, const Session& except) const {
    for (const auto& [fd, session] : sessions_) {
        if (session.get() != &except && !session->closing && session->userIdx == idx)
            return true;
    }
    return false;
}

void AccountServer::HandleLogin(Session& session, const JsonObject& request) {
    const Text usr = request.GetText("usr");
    const Text pwd = request.GetText("pwd");
    // An overlong account name is treated like an unknown one and gets the same -1.
    const StoredUser* user = usr.size() <= kMaxAccountBytes ? users_.FindByAccount(usr) : nullptr;
    if (!user) {
        Send(session, StatusReply("lg_bk", "lg_bk_st", "-1"));
        return;
    }
    // No account has a longer one: registration refuses it.
    if (pwd.size() > kMaxPasswordBytes) {
        Send(session, StatusReply("lg_bk", "lg_bk_st", "-2"));
        return;
    }
    session.atWorkers = true;
    // Carries the serial and copies of the values, not the session or the user record, as either
    // may have changed by the time the hash is done. The outer closure does the slow check; the
    // inner one touches sessions and so belongs to the loop's thread.
    workers_.Submit([this, serial = session.serial, usr, pwd, hash = user->pwdHash] {
        const bool matches = CheckPassword(pwd, hash);
        return [this, serial, usr, pwd, matches] { FinishLogin(serial, usr, pwd, matches); };
    });
}

void AccountServer::FinishLogin(std::uint64_t serial, const Text& usr, const Text& pwd,
                                bool matches) {
    Session* session = ResumeAfterWork(serial);
    if (!session)
        return;
    // Looked up again: the list may have grown meanwhile.
    const StoredUser* user = users_.FindByAccount(usr);
    const char* status = nullptr;
    // The order matters: a ban or a login elsewhere is reported only to a client that gave the
    // right password. When two connections sign in to one account at once, the first to finish
    // gets it and the second receives -3.
    if (!user || !matches) {
        status = "-2";
    } else if (user->banned) {
        status = "-4";
    } else if (IsLoggedInElsewhere(user->idx, *session)) {
        status = "-3";
    }
    if (status) {
        Send(*session, StatusReply("lg_bk", "lg_bk_st", status));
    } else {
        session->userIdx = user->idx;
        Send(*session, UserReply("lg_bk", "lg_bk_st", *user, pwd));
    }
    // Comes last, after the reply to this login has been queued, because the held request may put
    // the session back at the workers.
    HandleWaitingRequest(*session);
}

void AccountServer::HandleCodeRequest(Session& session, const JsonObject& request) {
    const Text eml = request.GetText("eml");
    // The code goes only to the connection that holds the value pushed to it.
    if (request.GetText("pt_vl") != session.ptValue || !IsPrintableAddress(eml))
        return;
    // The code is tied to this address and this connection's serial, and HandleRegistration checks
    // it against both. No code may be given, and then nothing is printed.
    const std::optional<Text> code = codes_.Issue(eml, session.serial, Clock::now());
    if (!code)
        return;
    std::fprintf(output_, "code %s %s\n", eml.c_str(), code->c_str());
    // Output to a file or pipe is buffered, so without this the line could stay unseen while the
    // client waits for its code.
    std::fflush(output_);
}

// The cheap checks come first, so only a request with an accepted code costs a password hash. An
// overlong name or password gets no reply at all.
void AccountServer::HandleRegistration(Session& session, const JsonObject& request) {
    const Text eml = request.GetText("eml");
    const Text cd = request.GetText("cd");
    const Text nam = request.GetText("nam");
    const Text pwd = request.GetText("pwd");
    if (nam.size() > kMaxNameBytes || pwd.size() > kMaxPasswordBytes)
        return;
    // No code is ever made for a longer address or is that long.
    if (eml.size() > kMaxAddressBytes || cd.size() > kMaxCodeBytes) {
        Send(session, StatusReply("rg_bk", "rg_bk_st", "-2"));
        return;
    }
    if (users_.IsEmailTaken(eml)) {
        Send(session, StatusReply("rg_bk", "rg_bk_st", "-1"));
        return;
    }
    // An accepted code is not used up here. FinishRegistration removes it once the user is stored.
    switch (codes_.Check(eml, session.serial, cd, Clock::now())) {
        case CodeBook::Verdict::kWrong:
            Send(session, StatusReply("rg_bk", "rg_bk_st", "-2"));
            return;
        case CodeBook::Verdict::kExpired:
            Send(session, StatusReply("rg_bk", "rg_bk_st", "-3"));
            return;
        case CodeBook::Verdict::kAccepted:
            break;
    }
    session.atWorkers = true;
    // The password travels with its hash because the reply to the client repeats it.
    workers_.Submit([this, serial = session.serial, nam, eml, pwd] {
        Text hash = HashPassword(pwd);
        return [this, serial, nam, eml, pwd, hash = std::move(hash)] {
            FinishRegistration(serial, nam, eml, pwd, hash);
        };
    });
}

void AccountServer::FinishRegistration(std::uint64_t serial, const Text& nam, const Text& eml,
                                       const Text& pwd, const Text& pwdHash) {
    Session* session = ResumeAfterWork(serial);
    if (!session)
        return;
    // Checked a second time, since another connection may have registered the address while this
    // password was being hashed.
    if (users_.IsEmailTaken(eml)) {
        Send(*session, StatusReply("rg_bk", "rg_bk_st", "-1"));
        HandleWaitingRequest(*session);
        return;
    }
    // An empty hash means that hashing failed. It is treated like a failed store, so no user is
    // added without a password hash.
    const std::optional<StoredUser> user =
        pwdHash.empty() ? std::nullopt : users_.AddUser(nam, eml, pwdHash, eml, Text());
    if (!user) {
        // Not stored, so not registered, and the code stays good for another try; the client
        // shows nothing for a status it does not know.
        std::fprintf(stderr, "tessarin-account-server: cannot store a user in %s\n",
                     users_.Path().c_str());
        Send(*session, StatusReply("rg_bk", "rg_bk_st", "-9"));
    } else {
        codes_.Remove(eml);
        // Registering also signs the user in, so the client needs no separate login.
        session->userIdx = user->idx;
        Send(*session, UserReply("rg_bk", "rg_bk_st", *user, pwd));
    }
    HandleWaitingRequest(*session);
}

// Returns null when the connection has gone or is closing, and the caller then drops the result; a
// registration whose client has left is therefore not stored. Clearing atWorkers makes the session
// subject to the idle limit again and lets new logins through.
AccountServer::Session* AccountServer::ResumeAfterWork(std::uint64_t serial) {
    for (auto& [fd, session] : sessions_) {
        if (session->serial != serial)
            continue;
        session->atWorkers = false;
        return session->closing ? nullptr : session.get();
    }
    return nullptr;
}

void AccountServer::HandleWaitingRequest(Session& session) {
    if (!session.waiting)
        return;
    const Text message = std::move(*session.waiting);
    // Emptied before Handle runs, because the request may start new hashing, and the slot must
    // then be free for the next one.
    session.waiting.reset();
    Handle(session, message);
}

}  // namespace tessarin::accountserver
