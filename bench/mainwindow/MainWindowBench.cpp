// Loading the main window against a bare web view: the time from LoadWindow to the profile
// page's first completed load, and the resident memory once it has loaded, each run in a fresh
// process. The reference is one QWidget window holding one QWebEngineView that loads the same page
// from the same local nginx, with the same certificate check. The two take turns, round by round;
// the figures are medians.
//
// Usage: tessarin_bench_main_window [rounds, default 15]   (under xvfb-run; bench/mainwindow/run)
//        tessarin_bench_main_window main|reference <page address> <CA file>   (one run)

#include <QApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CertificateCheck.h"
#include "platform/Files.h"
#include "tests/support/HttpsServer.h"
#include "ui/WindowContext.h"
#include "ui/main/MainWindow.h"
#include "widgets/UiPlatform.h"

extern char** environ;

using namespace tessarin;

namespace {

// kB of resident memory of a process, from /proc; 0 when it is gone.
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// The process's resident memory with that of every process it started (the web engine's
// renderer and its helpers), each counted whole.
long TreeResidentKb(pid_t root) {
    std::map<pid_t, pid_t> parents;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const auto close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            parents[pid] = parent;
        }
        closedir(proc);
    }
    long total = 0;
    for (const auto& [pid, parent] : parents) {
        for (pid_t up = pid; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == root) {
                total += ResidentKb(pid);
                break;
            }
        }
    }
    return total;
}

void Report(qint64 loadMs, bool ok) {
    std::printf("ms %lld ok %d rss %ld tree %ld\n", static_cast<long long>(loadMs), ok ? 1 : 0,
                ResidentKb(getpid()), TreeResidentKb(getpid()));
    std::fflush(stdout);
}

// One load of the main window as the program makes it, hidden as the Login window loads it.
int RunMain(const Text& pageAddress, const Text& caFile) {
    Deployment deployment;
    deployment.profilePageAddress = pageAddress;
    deployment.extraCaFile = caFile;
    deployment.localChannelPort = 0;
    AccountState account;
    PluginsState plugins;
    AnimationEngine engine;
    AnimationState animationState;
    AnimationHelpers animation(engine, animationState);
    HandlerRegistry handlers;
    UiPlatform windows(handlers);
    windows.SetExtraCaFile(caFile);
    WindowContext context{.deployment = deployment,
                          .account = account,
                          .plugins = plugins,
                          .animation = animation,
                          .windows = windows,
                          .leaveAndExit = [] {}};
    MainWindow main(context);
    context.mainWindow = &main;
    main.RegisterHandlers(handlers);
    // The first completed load ends the run, after the window's own handler has run.
    QElapsedTimer clock;
    bool done = false;
    const EventHandler pageLoaded = *handlers.FindControlHandler("BrowserEX_Profile_PageLoaded");
    handlers.AddControlHandler("BrowserEX_Profile_PageLoaded",
                               [&, pageLoaded](int ok, int b, int c, int d) {
                                   pageLoaded(ok, b, c, d);
                                   if (done)
                                       return;
                                   done = true;
                                   Report(clock.elapsed(), ok == 1);
                                   QCoreApplication::quit();
                               });
    clock.start();
    if (!windows.LoadWindow(kMainWindowName)) {
        std::fprintf(stderr, "%s\n", windows.LastError().c_str());
        return 1;
    }
    QApplication::exec();
    std::_Exit(0);
}

// The same page in a bare web view, with the same check of its certificate.
int RunReference(const Text& pageAddress, const Text& caFile) {
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    window.resize(880, 560);
    auto* view = new QWebEngineView(&window);
    view->setGeometry(15, 47, 850, 500);
    QObject::connect(
        view->page(), &QWebEnginePage::certificateError,
        [caFile](const QWebEngineCertificateError& error) {
            std::vector<Bytes> chain;
            for (const QSslCertificate& certificate : error.certificateChain()) {
                const QByteArray der = certificate.toDer();
                chain.emplace_back(der.constData(), der.size());
            }
            if (VerifyServerCertificate(chain, error.url().host().toStdString(), caFile)) {
                QWebEngineCertificateError accepted = error;
                accepted.acceptCertificate();
            }
        });
    bool done = false;
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) {
        if (done)
            return;
        done = true;
        Report(clock.elapsed(), ok);
        QCoreApplication::quit();
    });
    view->setUrl(QUrl(QString::fromStdString(pageAddress + "/Tessarin/Pages/profile.html")));
    QApplication::exec();
    std::_Exit(0);
}

struct Run {
    double ms = 0;
    double rssMb = 0;
    double treeMb = 0;
    bool ok = false;
};

Run RunChild(const char* self, const char* kind, const Text& address, const Text& caFile) {
    int out[2];
    Run run;
    if (pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The web engine's own chatter would bury the table.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {self, kind, address.c_str(), caFile.c_str(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    long long ms = 0;
    int ok = 0;
    long rss = 0;
    long tree = 0;
    if (std::sscanf(text.c_str(), "ms %lld ok %d rss %ld tree %ld", &ms, &ok, &rss, &tree) == 4) {
        run = {static_cast<double>(ms), rss / 1024.0, tree / 1024.0, ok == 1};
    }
    return run;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Drive(const char* self, int rounds) {
    testing::HttpsTestServer server;
    if (!server.Start() ||
        !server.PutFile("/Tessarin/Pages/profile.html",
                        ReadFileBytes(TESSARIN_SOURCE_DIR
                                      "/tools/local-services/web/Tessarin/Pages/profile.html"))) {
        std::fprintf(stderr, "the page's nginx did not start\n");
        return 1;
    }
    const Text address = server.BaseUrl().substr(0, server.BaseUrl().size() - 1);
    std::map<std::string, std::vector<Run>> runs;
    // One unmeasured run of each first, so that neither pays for a cold disk cache alone.
    RunChild(self, "main", address, server.CaFile());
    RunChild(self, "reference", address, server.CaFile());
    for (int round = 0; round < rounds; ++round) {
        // Who goes first changes from round to round.
        const char* order[2] = {"main", "reference"};
        if (round % 2 == 1)
            std::swap(order[0], order[1]);
        for (const char* kind : order) {
            const Run run = RunChild(self, kind, address, server.CaFile());
            if (!run.ok) {
                std::fprintf(stderr, "a %s run did not load the page\n", kind);
                return 1;
            }
            runs[kind].push_back(run);
        }
    }
    std::printf("%-10s %8s %12s %14s   (medians of %d fresh processes each)\n", "", "load ms",
                "RSS MB", "with helpers", rounds);
    std::map<std::string, Run> medians;
    for (const char* kind : {"main", "reference"}) {
        std::vector<double> ms, rss, tree;
        for (const Run& run : runs[kind]) {
            ms.push_back(run.ms);
            rss.push_back(run.rssMb);
            tree.push_back(run.treeMb);
        }
        medians[kind] = {Median(ms), Median(rss), Median(tree), true};
        std::printf("%-10s %8.0f %12.1f %14.1f\n", kind, medians[kind].ms, medians[kind].rssMb,
                    medians[kind].treeMb);
    }
    const double ratio = medians["main"].ms / medians["reference"].ms;
    const double extraMb = medians["main"].treeMb - medians["reference"].treeMb;
    std::printf("load time %.2fx the reference (target at most 1.15x): %s\n", ratio,
                ratio <= 1.15 ? "met" : "NOT met");
    std::printf("resident memory %+.1f MB beside the reference (target at most +40 MB): %s\n",
                extraMb, extraMb <= 40 ? "met" : "NOT met");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) {
        PrepareUiApplication();
        QApplication application(argc, argv);
        const Text kind = argv[1];
        return kind == "main" ? RunMain(argv[2], argv[3]) : RunReference(argv[2], argv[3]);
    }
    const int rounds = argc > 1 ? std::max(15, std::atoi(argv[1])) : 15;
    return Drive("/proc/self/exe", rounds);
}
