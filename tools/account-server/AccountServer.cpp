#include "tools/account-server/AccountServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <vector>

#include "json/JsonObject.h"

namespace tessarin::accountserver {
namespace {

constexpr size_t kMaxSessions = 256;
// A peer that does not read its replies is dropped rather than buffered without end.
constexpr size_t kMaxPendingOutput = 16u * 1024u * 1024u;

Text FreshPtValue() {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    return hex;
}

Text FreshCode() {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", randombytes_uniform(1000000));
    return digits;
}

// An address is printed on its own line and used as a key: no blanks or control bytes.
bool IsPrintableAddress(const Text& eml) {
    if (eml.empty())
        return false;
    for (unsigned char c : eml) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

Text StatusReply(const char* kind, const char* statusMember, const char* status) {
    JsonObject reply;
    reply.SetText("m", kind);
    reply.SetText(statusMember, status);
    return reply.ToText();
}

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

struct AccountServer::Session {
    int fd = -1;
    MessageFramer framer;
    Bytes output;
    Text ptValue;
    Text userIdx;  // empty while nobody is signed in on this connection
    bool closing = false;
};

AccountServer::AccountServer(UserStore& users, ServerOptions options, std::FILE* output)
    : users_(users), options_(options), output_(output) {}

AccountServer::~AccountServer() {
    for (auto& [fd, session] : sessions_)
        ::close(fd);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    for (int fd : wakeFds_) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool AccountServer::Listen() {
    if (sodium_init() < 0)
        return false;
    if (::pipe2(wakeFds_, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(options_.port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0)
        return false;
    socklen_t length = sizeof address;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    port_ = ntohs(address.sin_port);
    return true;
}

void AccountServer::RequestStop() {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
}

bool AccountServer::Run() {
    std::vector<pollfd> entries;
    for (;;) {
        entries.clear();
        entries.push_back({wakeFds_[0], POLLIN, 0});
        entries.push_back({listenFd_, POLLIN, 0});
        for (auto& [fd, session] : sessions_) {
            short events = POLLIN;
            if (!session->output.empty())
                events |= POLLOUT;
            entries.push_back({fd, events, 0});
        }
        const int ready = ::poll(entries.data(), entries.size(), -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (entries[0].revents != 0)
            return true;
        if (entries[1].revents & POLLIN)
            Accept();
        for (size_t i = 2; i < entries.size(); ++i) {
            const auto found = sessions_.find(entries[i].fd);
            if (found == sessions_.end() || entries[i].revents == 0)
                continue;
            Session& session = *found->second;
            if (entries[i].revents & POLLOUT)
                Flush(session);
            if (!session.closing && (entries[i].revents & (POLLIN | POLLHUP | POLLERR)))
                Read(session);
            if (session.closing && session.output.empty())
                Close(session.fd);
        }
    }
}

void AccountServer::Accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (sessions_.size() >= kMaxSessions) {
            ::close(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto session = std::make_unique<Session>();
        session->fd = fd;
        session->ptValue = FreshPtValue();
        Session& added = *session;
        sessions_[fd] = std::move(session);
        JsonObject push;
        push.SetText("m", "pt_rn");
        push.SetText("pt_vl", added.ptValue);
        Send(added, push.ToText());
    }
}

void AccountServer::Read(Session& session) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(session.fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            session.closing = true;
            session.output.clear();
            return;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::vector<Text> messages;
        if (!session.framer.Feed(std::string_view(buffer, static_cast<size_t>(got)), messages)) {
            session.closing = true;
            session.output.clear();
            return;
        }
        for (const Text& message : messages) {
            if (session.closing)
                break;
            Handle(session, message);
        }
        if (session.closing)
            return;
    }
}

void AccountServer::Flush(Session& session) {
    while (!session.output.empty()) {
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

void AccountServer::Send(Session& session, const Text& text) {
    if (session.output.size() + text.size() > kMaxPendingOutput) {
        session.output.clear();
        session.closing = true;
        return;
    }
    session.output += text;
    Flush(session);
}

void AccountServer::Close(int fd) {
    ::close(fd);
    sessions_.erase(fd);
}

void AccountServer::Handle(Session& session, const Text& message) {
    JsonObject request;
    if (!request.Parse(message))
        return;
    if (request.GetText("target") == "server") {
        request.SetText("target", "local");
        Send(session, request.ToText());
        return;
    }
    const Text kind = request.GetText("m");
    if (kind == "lg_rt") {
        HandleLogin(session, request);
    } else if (kind == "cd_rt") {
        HandleCodeRequest(session, request);
    } else if (kind == "cd_ck") {
        HandleRegistration(session, request);
    } else if (kind == "lve") {
        session.userIdx.clear();
        session.closing = true;
    }
}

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
    const StoredUser* user = users_.FindByAccount(usr);
    const char* status = nullptr;
    if (!user) {
        status = "-1";
    } else if (!CheckPassword(pwd, user->pwdHash)) {
        status = "-2";
    } else if (user->banned) {
        status = "-4";
    } else if (IsLoggedInElsewhere(user->idx, session)) {
        status = "-3";
    }
    if (status) {
        Send(session, StatusReply("lg_bk", "lg_bk_st", status));
        return;
    }
    session.userIdx = user->idx;
    Send(session, UserReply("lg_bk", "lg_bk_st", *user, pwd));
}

void AccountServer::HandleCodeRequest(Session& session, const JsonObject& request) {
    const Text eml = request.GetText("eml");
    // The code goes only to the connection that holds the value pushed to it.
    if (request.GetText("pt_vl") != session.ptValue || !IsPrintableAddress(eml))
        return;
    PendingCode code{FreshCode(), std::chrono::steady_clock::now() + options_.codeLifetime};
    std::fprintf(output_, "code %s %s\n", eml.c_str(), code.code.c_str());
    std::fflush(output_);
    codes_[eml] = std::move(code);
}

void AccountServer::HandleRegistration(Session& session, const JsonObject& request) {
    const Text eml = request.GetText("eml");
    const Text cd = request.GetText("cd");
    if (users_.IsEmailTaken(eml)) {
        Send(session, StatusReply("rg_bk", "rg_bk_st", "-1"));
        return;
    }
    const auto pending = codes_.find(eml);
    if (pending == codes_.end() || pending->second.code != cd) {
        Send(session, StatusReply("rg_bk", "rg_bk_st", "-2"));
        return;
    }
    if (std::chrono::steady_clock::now() >= pending->second.expires) {
        codes_.erase(pending);
        Send(session, StatusReply("rg_bk", "rg_bk_st", "-3"));
        return;
    }
    const Text pwd = request.GetText("pwd");
    const std::optional<StoredUser> user =
        users_.AddUser(request.GetText("nam"), eml, pwd, eml, Text());
    if (!user) {
        // Not stored, so not registered: the client shows nothing for a status it does not know.
        std::fprintf(stderr, "tessarin-account-server: cannot write %s\n", users_.Path().c_str());
        Send(session, StatusReply("rg_bk", "rg_bk_st", "-9"));
        return;
    }
    codes_.erase(eml);
    session.userIdx = user->idx;
    Send(session, UserReply("rg_bk", "rg_bk_st", *user, pwd));
}

}  // namespace tessarin::accountserver
