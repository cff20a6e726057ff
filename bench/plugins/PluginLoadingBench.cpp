// LoadPlugins over 200 plugin folders against a bare dlopen + dlsym + call loop over the same
// files, in one run. Each iteration loads, describes and frees all 200 libraries both ways.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <vector>

#include "kit/PluginKit.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "plugins/Plugins.h"
#include "repository/Download.h"
#include "repository/Repository.h"
#include "repository/RepositoryState.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

constexpr int kPlugins = 200;

// A program folder with kPlugins copies of the benchmark plugin, each in its own folder.
struct ProgramFolder {
    ProgramFolder() {
        const Bytes library = ReadFileBytes(BENCH_PLUGIN);
        for (int i = 0; i < kPlugins; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Plugin%03d", i);
            const Text folder = program / (Text("plugins/") + name);
            CreateFolder(folder);
            const Text path = folder + "/" + name + ".tqr.dll";
            WriteFileBytes(path, library);
            paths.push_back(path);
        }
    }
    testing::TempFolder program;
    std::vector<Text> paths;
};

ProgramFolder& Folder() {
    static ProgramFolder folder;
    return folder;
}

using Information = const char* (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                    intptr_t);

// Opens every library, calls its "information" and frees them all again.
void BareOnce(const std::vector<Text>& paths, std::vector<void*>& handles) {
    for (const Text& path : paths) {
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto information = reinterpret_cast<Information>(::dlsym(handle, "information"));
        const char* text = information(0, 0, 0, 0, 0, 0, 0);
        benchmark::DoNotOptimize(std::strlen(text));
        handles.push_back(handle);
    }
    for (void* handle : handles)
        ::dlclose(handle);
    handles.clear();
}

// What the loader needs, against a repository that refuses connections.
struct Loader {
    Loader()
        : deployment(testing::MakeOfflineDeployment(Folder().program.Path())),
          host{repository, deployment, kit, {}} {
        InitRepositoryPaths(repository, deployment);
    }
    bool Once() {
        LoadPlugins(plugins, host);
        const bool all = plugins.Plugins.size() == kPlugins;
        UnloadPlugins(plugins);
        return all;
    }
    Deployment deployment;
    RepositoryState repository;
    PluginKit kit;
    PluginsState plugins;
    PluginHost host;
};

void BareLoop(benchmark::State& state) {
    std::vector<void*> handles;
    handles.reserve(kPlugins);
    for (auto _ : state)
        BareOnce(Folder().paths, handles);
}

void LoadPluginsLoop(benchmark::State& state) {
    Loader loader;
    for (auto _ : state) {
        if (!loader.Once())
            state.SkipWithError("plugins missing");
    }
}

// Medians of the two loops run one after the other in every iteration, so that both see the
// same load of the machine; the figures of the summary.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Alternation {
    double bareMs = 0;
    double loadMs = 0;
    size_t rounds = 0;
};
Alternation& AlternationResult() {
    static Alternation result;
    return result;
}

void Alternating(benchmark::State& state) {
    Loader loader;
    std::vector<void*> handles;
    handles.reserve(kPlugins);
    std::vector<double> bare;
    std::vector<double> load;
    using Clock = std::chrono::steady_clock;
    bool bareFirst = true;
    for (auto _ : state) {
        // The order changes every round, so that neither loop always finds the caches left
        // by the other.
        for (int turn = 0; turn < 2; ++turn) {
            const bool runBare = (turn == 0) == bareFirst;
            const auto start = Clock::now();
            if (runBare) {
                BareOnce(Folder().paths, handles);
            } else if (!loader.Once()) {
                state.SkipWithError("plugins missing");
            }
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            (runBare ? bare : load).push_back(ms);
        }
        bareFirst = !bareFirst;
    }
    AlternationResult() = {Median(bare), Median(load), bare.size()};
    state.counters["bare_ms"] = AlternationResult().bareMs;
    state.counters["load_ms"] = AlternationResult().loadMs;
}

// Both loops again while every library is held open besides, so that dlopen and dlclose only
// count references: what remains is the loader's own work per plugin, without the noise of
// mapping 200 files.
struct HeldOpen {
    HeldOpen() {
        for (const Text& path : Folder().paths) {
            handles.push_back(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
        }
    }
    ~HeldOpen() {
        for (void* handle : handles)
            ::dlclose(handle);
    }
    std::vector<void*> handles;
};

void BareLoopHeldOpen(benchmark::State& state) {
    HeldOpen held;
    BareLoop(state);
}

void LoadPluginsLoopHeldOpen(benchmark::State& state) {
    HeldOpen held;
    LoadPluginsLoop(state);
}

// The one registry fetch that LoadPlugins makes, against a repository that refuses: the part of
// the difference that does not grow with the number of plugins.
void RegistryFetch(benchmark::State& state) {
    const Deployment deployment = testing::MakeOfflineDeployment(Folder().program.Path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            FetchText(deployment.repositoryUrl + "plugin/PID.json", 1,
                      HttpOptionsFor(deployment, HttpPurpose::RepositoryText)));
    }
}

// Repetitions in random interleaving, compared by their medians, so that both loops see the same
// load of the machine.
BENCHMARK(BareLoop)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(15);
BENCHMARK(LoadPluginsLoop)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(15);
BENCHMARK(BareLoopHeldOpen)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(15);
BENCHMARK(LoadPluginsLoopHeldOpen)->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(15);
BENCHMARK(RegistryFetch)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(Alternating)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Prints the table and, after it, the ratio of the two loops and the time added per plugin.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                  : run.repetitions <= 1) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const Alternation& alternation = AlternationResult();
        if (alternation.rounds == 0)
            return;
        const double bare = alternation.bareMs;
        const double load = alternation.loadMs;
        const double fetch = times_.count("RegistryFetch") ? times_["RegistryFetch"] : 0.0;
        char summary[768];
        int length = std::snprintf(
            summary, sizeof summary,
            "\nplugins: %d, medians of %zu alternating rounds\nbare loop: %.3f ms\nLoadPlugins: "
            "%.3f ms\nratio: %.3f\n"
            "added per plugin: %.2f us, of which the one registry fetch (%.3f ms) makes %.2f us\n",
            kPlugins, alternation.rounds, bare, load, load / bare,
            (load - bare) * 1000.0 / kPlugins, fetch, fetch * 1000.0 / kPlugins);
        if (times_.count("BareLoopHeldOpen") && times_.count("LoadPluginsLoopHeldOpen")) {
            // These two are reported in microseconds.
            const double heldBare = times_["BareLoopHeldOpen"];
            const double heldLoad = times_["LoadPluginsLoopHeldOpen"];
            std::snprintf(summary + length, sizeof summary - static_cast<size_t>(length),
                          "libraries held open: bare %.1f us, LoadPlugins %.1f us, added per "
                          "plugin %.2f us\n",
                          heldBare, heldLoad, (heldLoad - heldBare) / kPlugins);
        }
        GetOutputStream() << summary << std::flush;
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace tessarin

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    // The offline registry fetch is logged on every round; the lines are formed, not printed.
    tessarin::SetLogSink([](const tessarin::Text&) {});
    tessarin::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
