#pragma once
// HttpsTestServer: a real HTTPS file server for tests. Start() makes a CA and a certificate for
// 127.0.0.1 with openssl in a temporary folder and runs Debian's nginx on 127.0.0.1 with a free
// port, serving a temporary root folder. Tests put files under the root (the repository layout
// lies under RepositoryPath()), count the requests per path from nginx's access log, and the
// server stops when the object goes.

#include <sys/types.h>

#include <utility>
#include <vector>

#include "platform/Deployment.h"
#include "platform/Types.h"
#include "tests/support/TempFolder.h"

namespace tessarin::testing {

class HttpsTestServer {
  public:
    // The repository's path on the server, as the default deployment has it.
    static constexpr const char* kRepositoryPath = "/tessarin/Tessarin/raw/main/Released/";

    HttpsTestServer() = default;
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Makes the certificates and starts nginx; true when it answers. serverConfig is added to
    // nginx's server block as it is (say "location = /moved { return 302 /x; }").
    bool Start(const Text& serverConfig = {});
    // Stops nginx; also done by the destructor.
    void Stop();
    bool Running() const { return pid_ > 0; }

    int Port() const { return port_; }
    // "https://127.0.0.1:<port>/".
    Text BaseUrl() const;
    // BaseUrl() without its "/" + kRepositoryPath.
    Text RepositoryUrl() const;
    // The PEM file of the CA that signed the server's certificate.
    Text CaFile() const { return folder_ / "ca.pem"; }
    // The folder nginx serves at "/".
    Text RootFolder() const { return folder_ / "root"; }
    // Scratch space that lives as long as the server.
    const TempFolder& Folder() const { return folder_; }

    // Writes bytes to the file at urlPath ("/a/b.txt"; a relative path counts from
    // kRepositoryPath), creating its folders. True when written.
    bool PutFile(const Text& urlPath, const Bytes& bytes);
    // Removes the file at urlPath (relative: from kRepositoryPath).
    bool RemoveFile(const Text& urlPath);

    // The requests for urlPath (relative: from kRepositoryPath; the query counts as part of the
    // path) since the start or the last ResetCounts, whatever their status. Waits until nginx
    // has logged every request that was answered before the call.
    int RequestCount(const Text& urlPath);
    // The statuses of those requests, in order.
    std::vector<int> RequestStatuses(const Text& urlPath);
    // Counting starts afresh.
    void ResetCounts();

    // Makes a CA that did not sign the server's certificate and returns its PEM file.
    Text MakeUnrelatedCa();

  private:
    Text FullPath(const Text& urlPath) const;
    bool MakeCertificates();
    bool LaunchNginx(const Text& serverConfig);
    void SyncLog();
    std::vector<Text> LogLines();

    TempFolder folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    size_t logStart_ = 0;  // bytes of the access log before the counting window
    int syncs_ = 0;
};

// A socket bound to a free TCP port of 127.0.0.1, listening with backlog when that is above 0:
// the socket and its port; -1 and 0 when none could be made.
std::pair<int, int> BindFreePort(int backlog = 0);
// A TCP port on 127.0.0.1 on which nothing listens (bound once, then closed): for a server that
// is about to bind it. Another test running beside may take it first.
int UnusedPort();
// A TCP port on 127.0.0.1 that refuses every connection for the rest of the process: a socket
// holds it bound and never listens, so no other test can take it. For addresses that must lead
// nowhere.
int RefusedPort();

// A deployment for a test: the program folder, the server's repository and its CA as extra CA
// file, the account host on loopback and any free port for the local channel.
Deployment MakeTestDeployment(const Text& programFolder, const HttpsTestServer& server);
// The same with a repository address on which nothing listens.
Deployment MakeOfflineDeployment(const Text& programFolder);

// Runs argv[0] (searched in PATH) with argv and waits for it; its output goes to logFile (or
// nowhere). The exit status, or -1 when it could not be run, ended by a signal, or (with
// timeoutSeconds above 0) was still running after that long, when it is killed.
int RunAndWait(const std::vector<Text>& argv, const Text& logFile = {}, int timeoutSeconds = 0);

}  // namespace tessarin::testing
