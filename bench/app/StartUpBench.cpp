// Start-up to the Login window's first frame, measured from outside under Xvfb: the time from
// starting the process to its window showing its first painted pixels, for the program (every
// start-up step runs: the release description and the plugin registry from a local nginx, the
// folders and settings, the updater launched, the two example plugins loaded) against a bare Qt
// Widgets program that shows a window of the same size with the same background picture. Fresh
// processes, the two taking turns; medians of each, the program's own steps, and the resident
// size of both at their first frame.
//
//   tessarin_startup_bench [ROUNDS]   (default 20, at least 15)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "platform/Files.h"
#include "tests/app/DesktopSession.h"
#include "tests/support/DeploymentFile.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"

namespace {

using namespace tessarin;

// The pixel both windows show at 1,1 once painted: the frame's colour, outside every control.
constexpr const char* kFrameColour = "212121";

struct Run {
    double firstFrameMs = 0;         // from the start of the process
    double residentMb = 0;           // at the first frame
    std::map<Text, double> stepsMs;  // the program's own points, from the start of the process
};

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One fresh process of command, until its window titled name shows its first frame.
std::optional<Run> Measure(const testing::VirtualDisplay& display, const Text& name,
                           const Text& command) {
    const testing::RunResult result = testing::RunProgramToEnd(
        {BENCH_X_PROBE, "first-frame", name, "1", "1", kFrameColour, "30000", "--", command},
        {{"DISPLAY", display.Name()}, {"QT_QPA_PLATFORM", "xcb"}}, 40000);
    Run run;
    double started = 0;
    bool framed = false;
    std::istringstream lines(result.output);
    Text line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Text kind;
        fields >> kind;
        if (kind == "first-frame") {
            long residentKb = 0;
            framed = static_cast<bool>(fields >> run.firstFrameMs >> residentKb >> started);
            run.residentMb = static_cast<double>(residentKb) / 1024.0;
        } else if (kind == "tessarin-timing") {
            Text point;
            while (fields >> point) {
                const auto equals = point.find('=');
                if (equals != Text::npos)
                    run.stepsMs[point.substr(0, equals)] = std::atof(point.c_str() + equals + 1);
            }
        }
    }
    if (result.exitCode != 0 || !framed) {
        std::fprintf(stderr, "no first frame of %s:\n%s\n", name.c_str(), result.output.c_str());
        return std::nullopt;
    }
    for (auto& [point, at] : run.stepsMs)
        at -= started;
    return run;
}

// A program folder as a user's looks after the first start: the program, the two example
// plugins, the settings with the updater's version, the updater and the deployment file.
bool PrepareProgramFolder(const testing::TempFolder& program,
                          const testing::HttpsTestServer& https) {
    bool ok =
        static_cast<bool>(WriteFileBytes(program / "tessarin", ReadFileBytes(BENCH_TIMED_COPY))) &&
        SetExecutable(program / "tessarin") && CreateFolder(program / "config") &&
        static_cast<bool>(WriteFileBytes(program / "config/settings.ini",
                                         "[version]\nupdate=0.1.0\nmain=0.7.23\n")) &&
        static_cast<bool>(WriteFileBytes(program / "update.exe", "#!/bin/sh\nexit 0\n")) &&
        SetExecutable(program / "update.exe");
    for (const char* plugin : {"HelloDialog", "HostEcho"}) {
        const Text file = Text(plugin) + "/" + plugin + ".tqr.dll";
        ok = ok && CreateFolder(program / ("plugins/" + Text(plugin))) &&
             static_cast<bool>(
                 WriteFileBytes(program / ("plugins/" + file),
                                ReadFileBytes(Text(BENCH_EXAMPLE_PLUGINS) + "/" + file)));
    }
    Deployment deployment = testing::MakeTestDeployment(program.Path(), https);
    return ok && static_cast<bool>(testing::WriteDeploymentFile(
                     program / testing::kDeploymentFileName, deployment));
}

bool ServeRepository(testing::HttpsTestServer& https) {
    return https.Start() &&
           https.PutFile("config.json", R"({"update":{"update":"0.1.0"},"program":{},"plugin":{)"
                                        R"("HelloDialog":{"version":"1.0.0"},)"
                                        R"("HostEcho":{"version":"1.0.0"}}})") &&
           https.PutFile("plugin/PID.json",
                         R"({"HelloDialog":"example-hello","HostEcho":"example-host-echo"})") &&
           https.PutFile("update.exe", "#!/bin/sh\nexit 0\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(15, std::atoi(argv[1])) : 20;
    testing::TestApplication();
    testing::VirtualDisplay display;
    testing::HttpsTestServer https;
    testing::TempFolder program;
    if (!display.Start() || !ServeRepository(https) || !PrepareProgramFolder(program, https)) {
        std::fprintf(stderr, "tessarin_startup_bench: cannot set up Xvfb, nginx or the folder\n");
        return 1;
    }
    const Text tessarin = program / "tessarin";
    const Text reference = BENCH_REFERENCE_WINDOW;
    // One start of each first, so that both find the files in the page cache.
    if (!Measure(display, "Login", tessarin) || !Measure(display, "Reference", reference))
        return 1;

    std::vector<Run> programRuns;
    std::vector<Run> referenceRuns;
    for (int round = 0; round < rounds; ++round) {
        // The two take turns at going first.
        for (int turn = 0; turn < 2; ++turn) {
            const bool programTurn = (round + turn) % 2 == 0;
            const std::optional<Run> run = programTurn ? Measure(display, "Login", tessarin)
                                                       : Measure(display, "Reference", reference);
            if (!run)
                return 1;
            (programTurn ? programRuns : referenceRuns).push_back(*run);
        }
    }

    auto median = [](const std::vector<Run>& runs, auto field) {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(field(run));
        return Median(values);
    };
    const double programMs = median(programRuns, [](const Run& r) { return r.firstFrameMs; });
    const double referenceMs = median(referenceRuns, [](const Run& r) { return r.firstFrameMs; });
    auto step = [&](const char* from, const char* to) {
        return median(programRuns, [&](const Run& r) {
            const double start = from == nullptr ? 0.0 : r.stepsMs.at(from);
            return (to == nullptr ? r.firstFrameMs : r.stepsMs.at(to)) - start;
        });
    };
    std::printf("start-up to the first frame, %d rounds each, medians\n", rounds);
    std::printf("  %-44s %8.1f ms  %6.1f MB resident\n", "tessarin (Login window)", programMs,
                median(programRuns, [](const Run& r) { return r.residentMb; }));
    std::printf("  %-44s %8.1f ms  %6.1f MB resident\n", "reference (bare Qt window, same picture)",
                referenceMs, median(referenceRuns, [](const Run& r) { return r.residentMb; }));
    std::printf("  %-44s %8.2f   (target at most 1.60)\n", "ratio", programMs / referenceMs);
    std::printf("tessarin, where the time goes (medians of each part)\n");
    std::printf("  %-44s %8.1f ms\n", "process start to main (loading the libraries)",
                step(nullptr, "main"));
    std::printf("  %-44s %8.1f ms\n", "the application object", step("main", "application"));
    std::printf("  %-44s %8.1f ms\n", "start-up steps 1-5 (release description, ...)",
                step("application", "plugins"));
    std::printf("  %-44s %8.1f ms\n", "start-up step 6 (plugins)", step("plugins", "login-window"));
    std::printf("  %-44s %8.1f ms\n", "step 7 to the first frame (the Login window)",
                step("login-window", nullptr));
    std::printf("  %-44s %8.1f ms  (%.0f %% of the whole)\n", "start-up steps 1-6 together",
                step("application", "login-window"),
                100.0 * step("application", "login-window") / programMs);
    return 0;
}
