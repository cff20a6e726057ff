#pragma once
// Helpers shared by the account tests: a recorder of the dispatcher's outcomes, a peer socket
// standing in for the account server, and the reference account server run as a child process.

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <string>
#include <vector>

#include "account/AccountOutcomes.h"
#include "account/AccountProtocol.h"
#include "tests/support/QtTestSupport.h"

namespace tessarin::testing {

// Put first among a fixture's members: Qt sockets made before the application never get events.
struct ApplicationFirst {
    ApplicationFirst() { TestApplication(); }
};

// Records every outcome as one line, in call order: "login refused -2: 登录失败: 密码不正确。",
// "login refused -5" (no box), "registration refused -1: 注册失败: 邮箱已被注册。",
// "login completed", "registration completed".
class RecordingOutcomes : public AccountOutcomes {
  public:
    void LoginCompleted(const JsonObject& reply) override {
        calls.push_back("login completed");
        replies.push_back(reply.ToText());
    }
    void LoginRefused(const Text& status, const std::optional<StatusMessage>& box) override {
        calls.push_back("login refused " + status +
                        (box ? ": " + box->title + " " + box->text : ""));
        if (onRefusal)
            onRefusal();
    }
    void RegistrationCompleted(const JsonObject& reply) override {
        calls.push_back("registration completed");
        replies.push_back(reply.ToText());
    }
    void RegistrationRefused(const Text& status, const StatusMessage& box) override {
        calls.push_back("registration refused " + status + ": " + box.title + " " + box.text);
        if (onRefusal)
            onRefusal();
    }

    std::vector<std::string> calls;
    std::vector<std::string> replies;  // what the completed outcomes were given
    // Runs inside each refusal, as the Login window's waiting effects and modal box would.
    std::function<void()> onRefusal;
};

// What the Login window does with a completed login or registration that the dispatcher's
// users rely on: it fills the user record.
class FillingOutcomes : public AccountOutcomes {
  public:
    explicit FillingOutcomes(UserRecord& user) : user_(user) {}
    void LoginCompleted(const JsonObject& reply) override { FillUserRecord(user_, reply); }
    void LoginRefused(const Text&, const std::optional<StatusMessage>&) override {}
    void RegistrationCompleted(const JsonObject& reply) override { FillUserRecord(user_, reply); }
    void RegistrationRefused(const Text&, const StatusMessage&) override {}

  private:
    UserRecord& user_;
};

// A listening socket on 127.0.0.1 with an ephemeral port, standing in for the account server;
// keeps what its latest peer sent.
class PeerServer {
  public:
    PeerServer() {
        listening_ = server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server_.nextPendingConnection()) {
                peer_ = peer;
                QObject::connect(peer, &QTcpSocket::readyRead,
                                 [this, peer] { received_ += peer->readAll().toStdString(); });
            }
        });
    }
    bool Listening() const { return listening_; }
    int Port() const { return server_.serverPort(); }
    bool WaitForPeer() {
        return WaitUntil([this] { return peer_ != nullptr; });
    }
    // Writes bytes to the connected client and hands them to the system at once.
    void Write(const std::string& bytes) {
        peer_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        peer_->flush();
    }
    const std::string& Received() const { return received_; }
    void ClearReceived() { received_.clear(); }

  private:
    QTcpServer server_;
    QTcpSocket* peer_ = nullptr;
    std::string received_;
    bool listening_ = false;
};

#ifdef TESSARIN_ACCOUNT_SERVER
// The reference account server in a child process, on an ephemeral port, with its data folder.
class AccountServerProcess {
  public:
    explicit AccountServerProcess(
        const std::string& dataFolder, int codeLifetimeSeconds = 300,
        const QStringList& moreArguments = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessEnvironment(environment);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { output_ += process_.readAllStandardOutput().toStdString(); });
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { errors_ += process_.readAllStandardError().toStdString(); });
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(TESSARIN_ACCOUNT_SERVER,
                       QStringList{"--port", "0", "--data", QString::fromStdString(dataFolder),
                                   "--code-lifetime", QString::number(codeLifetimeSeconds)} +
                           moreArguments);
        WaitUntil([this] { return Port() > 0 || process_.state() == QProcess::NotRunning; }, 10000);
    }
    ~AccountServerProcess() { Stop(); }
    // Asks the server to stop and waits; true when it stopped by itself with exit code 0.
    bool Stop() {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        process_.terminate();
        if (process_.waitForFinished(10000))
            return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        process_.kill();
        process_.waitForFinished(5000);
        return false;
    }
    // The port from the "port N" line; 0 until it came.
    int Port() const {
        const auto at = output_.find("port ");
        if (at == std::string::npos)
            return 0;
        const auto end = output_.find('\n', at);
        if (end == std::string::npos)
            return 0;
        return std::stoi(output_.substr(at + 5, end - at - 5));
    }
    // Waits for the line "code EMAIL CODE" and gives CODE; empty when none came.
    std::string WaitForCode(const std::string& email) {
        std::string code;
        WaitUntil([&] {
            const std::string prefix = "code " + email + " ";
            const auto at = output_.rfind(prefix);
            const auto end = at == std::string::npos ? at : output_.find('\n', at);
            if (end == std::string::npos)
                return false;
            code = output_.substr(at + prefix.size(), end - at - prefix.size());
            return true;
        });
        return code;
    }
    qint64 ProcessId() const { return process_.processId(); }
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }

  private:
    QProcess process_;
    std::string output_;
    std::string errors_;
};

#endif  // TESSARIN_ACCOUNT_SERVER

}  // namespace tessarin::testing
