#include "tests/support/HttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/Files.h"
#include "platform/HttpGet.h"
#include "platform/TextConvert.h"

// Handed to posix_spawnp so that children inherit this process's environment.
extern char** environ;

namespace tessarin::testing {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// Starts argv[0] with its input from /dev/null and its output and errors appended to logFile, or
// discarded when that is empty. A name without a slash is looked up in PATH. Returns the process
// id, which the caller must reap, or -1.
pid_t Spawn(const std::vector<Text>& argv, const Text& logFile) {
    // Holds pointers into argv's strings, closed by the null pointer that exec expects.
    std::vector<char*> args;
    for (const Text& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* out = logFile.empty() ? "/dev/null" : logFile.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the open of descriptor 1, so that errors go to the same log as the output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool CanConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Waits for pid to end for up to timeout; true when it ended (and was reaped).
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t result = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so it counts as ended too.
        if (result == pid || (result < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// Gives the exit code, or -1 when the program could not be started, was ended by a signal or ran
// out of time. A timeoutSeconds of 0 or less waits without limit.
int RunAndWait(const std::vector<Text>& argv, const Text& logFile, int timeoutSeconds) {
    if (argv.empty())
        return -1;
    pid_t pid = Spawn(argv, logFile);
    if (pid < 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        // With WNOHANG a child that still runs gives 0, which falls through to the deadline check
        // and the short sleep; without it the call blocks until the child ends.
        pid_t result = waitpid(pid, &status, timeoutSeconds > 0 ? WNOHANG : 0);
        if (result == pid)
            break;
        if (result < 0 && errno != EINTR)
            return -1;
        if (timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            // SIGKILL cannot be ignored, so the blocking waitpid that follows soon returns and
            // leaves no zombie.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        if (timeoutSeconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binds a loopback socket and returns its descriptor, which the caller owns, with its port; {-1,
// 0} on failure. With a backlog of 0 the socket is bound but does not listen, so connections to it
// are refused.
std::pair<int, int> BindFreePort(int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, 0};
    // The port stays 0, which lets the kernel choose a free one; getsockname then writes the
    // chosen port into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog > 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return {-1, 0};
    }
    return {fd, ntohs(address.sin_port)};
}

int RefusedPort() {
    // The sockets stay open until the process ends.
    auto [fd, port] = BindFreePort();
    return fd >= 0 ? port : 0;
}

// The socket is closed again, so the port is merely likely to be free; Start() tries several for
// that reason. 0 when none could be bound.
int UnusedPort() {
    auto [fd, port] = BindFreePort();
    if (fd >= 0)
        close(fd);
    return port;
}

HttpsTestServer::~HttpsTestServer() {
    Stop();
}

Text HttpsTestServer::BaseUrl() const {
    return "https://127.0.0.1:" + ConvertToText(port_) + "/";
}

Text HttpsTestServer::RepositoryUrl() const {
    return "https://127.0.0.1:" + ConvertToText(port_) + kRepositoryPath;
}

// A path with a leading slash counts from the server's root; any other is taken as relative to
// kRepositoryPath.
Text HttpsTestServer::FullPath(const Text& urlPath) const {
    return (!urlPath.empty() && urlPath[0] == '/') ? urlPath : Text(kRepositoryPath) + urlPath;
}

// Makes a CA, then a server key with a signing request, then the certificate the CA signs for it.
// Each step reads files the earlier ones wrote, so the order is fixed and the first failure ends
// it.
bool HttpsTestServer::MakeCertificates() {
    const Text dir = folder_.Path();
    const Text log = dir + "/openssl.log";
    // Arguments for a new P-256 key written to the given file. With -nodes the key is not
    // encrypted, so nobody has to enter a passphrase.
    auto ec = [](const Text& key) {
        return std::vector<Text>{"-newkey", "ec",      "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                 "-nodes",  "-keyout", key};
    };
    std::vector<Text> ca = {"openssl", "req", "-x509"};
    for (const Text& a : ec(dir + "/ca.key"))
        ca.push_back(a);
    for (const Text& a :
         {Text("-out"), dir + "/ca.pem", Text("-days"), Text("2"), Text("-subj"),
          Text("/CN=Tessarin Test CA"), Text("-addext"), Text("basicConstraints=critical,CA:TRUE"),
          Text("-addext"), Text("keyUsage=critical,keyCertSign,cRLSign")}) {
        ca.push_back(a);
    }
    if (RunAndWait(ca, log) != 0)
        return false;

    std::vector<Text> request = {"openssl", "req"};
    for (const Text& a : ec(dir + "/server.key"))
        request.push_back(a);
    for (const Text& a :
         {Text("-out"), dir + "/server.csr", Text("-subj"), Text("/CN=127.0.0.1")}) {
        request.push_back(a);
    }
    if (RunAndWait(request, log) != 0)
        return false;

    // Clients match an address in a URL against the subjectAltName, so the certificate must list
    // IP:127.0.0.1. The extensions come from a file because openssl x509 does not by default take
    // them over from the request.
    if (!WriteFileBytes(dir + "/server.ext",
                        "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                        "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")) {
        return false;
    }
    return RunAndWait({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA",
                       dir + "/ca.pem", "-CAkey", dir + "/ca.key", "-CAcreateserial", "-out",
                       dir + "/server.pem", "-days", "2", "-extfile", dir + "/server.ext"},
                      log) == 0;
}

// Makes a CA that has signed nothing the server presents, so a client that trusts it alone has no
// chain to the server's certificate. Returns the path of its certificate, or empty text on
// failure.
Text HttpsTestServer::MakeUnrelatedCa() {
    const Text dir = folder_.Path();
    Text pem = dir + "/unrelated-ca.pem";
    if (RunAndWait(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", dir + "/unrelated-ca.key", "-out", pem, "-days", "2", "-subj",
             "/CN=Unrelated Test CA", "-addext", "basicConstraints=critical,CA:TRUE"},
            dir + "/openssl.log") != 0) {
        return {};
    }
    return pem;
}

// Needs port_ to be set and the certificates and folders to exist. serverConfig goes inside the
// server block. Returns true once the port accepts connections; on failure no process is left and
// pid_ is -1.
bool HttpsTestServer::LaunchNginx(const Text& serverConfig) {
    const Text dir = folder_.Path();
    // With the daemon and the master process off, nginx stays the very process that was spawned,
    // so pid_ can be signalled and reaped directly. The pid, log and temporary paths all lie in
    // the test's folder, away from the system's own. The counts format writes lines such as
    // "/a.bin 200", which RequestStatuses() takes apart.
    Text config =
        "daemon off;\n"
        "master_process off;\n"
        "worker_processes 1;\n"
        "pid " +
        dir +
        "/nginx.pid;\n"
        "error_log " +
        dir +
        "/logs/error.log;\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "  log_format counts '$request_uri $status';\n"
        "  access_log " +
        dir +
        "/logs/access.log counts;\n"
        "  client_body_temp_path " +
        dir +
        "/temp/body;\n"
        "  proxy_temp_path " +
        dir +
        "/temp/proxy;\n"
        "  fastcgi_temp_path " +
        dir +
        "/temp/fastcgi;\n"
        "  uwsgi_temp_path " +
        dir +
        "/temp/uwsgi;\n"
        "  scgi_temp_path " +
        dir +
        "/temp/scgi;\n"
        "  default_type application/octet-stream;\n"
        "  server {\n"
        "    listen 127.0.0.1:" +
        ConvertToText(port_) +
        " ssl;\n"
        "    ssl_certificate " +
        dir +
        "/server.pem;\n"
        "    ssl_certificate_key " +
        dir +
        "/server.key;\n"
        "    root " +
        dir + "/root;\n" + serverConfig +
        "\n"
        "  }\n"
        "}\n";
    if (!WriteFileBytes(dir + "/nginx.conf", config))
        return false;
    pid_ = Spawn({kNginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/logs/error.log"},
                 dir + "/logs/nginx.out");
    if (pid_ < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Asked before CanConnect(), because another program that holds the port could accept that
        // connection in nginx's place.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // ended: the port was taken, or worse
            pid_ = -1;
            return false;
        }
        if (CanConnect(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    return false;
}

// Returns false if the server already runs or there is no folder. It can be called again after
// Stop(): existing certificates are reused, but the port is picked anew, so addresses taken
// earlier no longer hold.
bool HttpsTestServer::Start(const Text& serverConfig) {
    if (Running() || folder_.Path().empty())
        return false;
    const Text dir = folder_.Path();
    // /logs must exist before Spawn() opens nginx.out in it, and /temp before nginx creates its
    // own temporary folders there.
    for (const char* sub : {"/root", "/logs", "/temp"}) {
        if (!CreateFolder(dir + sub))
            return false;
    }
    if (!PathExists(CaFile(), EntryKind::File) && !MakeCertificates())
        return false;
    // The port is free when picked but may be taken before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = UnusedPort();
        if (port_ > 0 && LaunchNginx(serverConfig)) {
            // Leaves log lines of an earlier run out of the counts.
            ResetCounts();
            return true;
        }
    }
    port_ = 0;
    return false;
}

void HttpsTestServer::Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit Stop(). It also
    // keeps kill() from getting 0 or -1, which would signal whole groups of processes.
    if (pid_ <= 0)
        return;
    // Asks nginx to end and allows it five seconds before SIGKILL. WaitForExit() also reaps it, so
    // its id must not be used afterwards.
    kill(pid_, SIGTERM);
    if (!WaitForExit(pid_, std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        WaitForExit(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
}

bool HttpsTestServer::PutFile(const Text& urlPath, const Bytes& bytes) {
    // The file's folders are created as needed, so tests can put nested paths directly.
    Text path = RootFolder() + FullPath(urlPath);
    size_t slash = path.rfind('/');
    if (!CreateFolder(path.substr(0, slash)))
        return false;
    return WriteFileBytes(path, bytes).Ok();
}

bool HttpsTestServer::RemoveFile(const Text& urlPath) {
    // The qualified name selects the free function; unqualified, it would find this method and
    // call itself.
    return tessarin::RemoveFile(RootFolder() + FullPath(urlPath));
}

void HttpsTestServer::SyncLog() {
    // nginx logs a request as it finishes it, in its one process: once a later request shows in
    // the log, every request answered before it is logged too.
    if (!Running())
        return;
    // A new number for each call, so a marker left by an earlier one cannot end the wait.
    Text marker = "/__sync/" + ConvertToText(++syncs_);
    HttpOptions options;
    options.extraCaFile = CaFile();
    // BaseUrl() ends in a slash, so the marker's own is dropped. The reply does not matter, since
    // a request for a missing file is logged as well.
    HttpRequest(BaseUrl() + marker.substr(1), options);
    // After five seconds it gives up without telling the caller, who then reads the log as it
    // stands.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        Bytes log = ReadFileBytes(folder_.Path() + "/logs/access.log");
        if (log.find(marker + " ") != Bytes::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The log's lines since the last ResetCounts(), without the marker requests of SyncLog().
std::vector<Text> HttpsTestServer::LogLines() {
    Bytes log = ReadFileBytes(folder_.Path() + "/logs/access.log");
    // substr would throw for a start beyond the end.
    if (logStart_ > log.size())
        return {};
    std::vector<Text> lines;
    for (const Text& line : SplitText(log.substr(logStart_), "\n")) {
        if (!line.empty() && line.rfind("/__sync/", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

// The statuses of the requests for urlPath since the last ResetCounts(), in the order nginx logged
// them.
std::vector<int> HttpsTestServer::RequestStatuses(const Text& urlPath) {
    SyncLog();
    // The space ends the path: "/a.bin " matches "/a.bin 404" and yields 404, but does not match
    // "/a.bin.sig 200". The logged path includes any query, so a request for "/a.bin?x=1" is not
    // counted either.
    Text prefix = FullPath(urlPath) + " ";
    std::vector<int> statuses;
    for (const Text& line : LogLines()) {
        if (line.rfind(prefix, 0) == 0)
            statuses.push_back(ToInteger(line.substr(prefix.size())));
    }
    return statuses;
}

int HttpsTestServer::RequestCount(const Text& urlPath) {
    return static_cast<int>(RequestStatuses(urlPath).size());
}

// Moves the starting offset rather than shortening the file, which nginx holds open. Syncing first
// puts requests already answered before the new start.
void HttpsTestServer::ResetCounts() {
    SyncLog();
    logStart_ = ReadFileBytes(folder_.Path() + "/logs/access.log").size();
}

// Call it after Start(), which picks the port that these addresses contain. The account port comes
// from RefusedPort(), so nothing answers there.
Deployment MakeTestDeployment(const Text& programFolder, const HttpsTestServer& server) {
    Deployment deployment;
    deployment.repositoryUrl = server.RepositoryUrl();
    deployment.accountHost = "127.0.0.1";
    deployment.accountPort = RefusedPort();
    deployment.localChannelPort = 0;
    // The three services of the main window on the same server, over HTTPS.
    const Text address = server.BaseUrl().substr(0, server.BaseUrl().size() - 1);
    deployment.profilePageAddress = address;
    deployment.avatarServiceAddress = address;
    deployment.pictureServiceAddress = address;
    deployment.rememberKey = "$kelp$";
    deployment.extraCaFile = server.CaFile();
    deployment.programFolder = programFolder;
    return deployment;
}

// Like MakeTestDeployment(), but with no server behind any address. Each RefusedPort() call takes
// another port and keeps its socket for the life of the process. extraCaFile keeps its default.
Deployment MakeOfflineDeployment(const Text& programFolder) {
    Deployment deployment;
    Text base = "https://127.0.0.1:" + ConvertToText(RefusedPort()) + "/";
    // base already ends in a slash, so the first character of the repository path is left out.
    deployment.repositoryUrl = base + Text(HttpsTestServer::kRepositoryPath).substr(1);
    deployment.accountHost = "127.0.0.1";
    deployment.accountPort = RefusedPort();
    deployment.localChannelPort = 0;
    const Text address = base.substr(0, base.size() - 1);
    deployment.profilePageAddress = address;
    deployment.avatarServiceAddress = address;
    deployment.pictureServiceAddress = address;
    deployment.rememberKey = "$kelp$";
    deployment.programFolder = programFolder;
    return deployment;
}

}  // namespace tessarin::testing
