// Our animation engine against QPropertyAnimation on the same work: sliding the main window's
// page strip and fading a whole window, idle and with every other core busy. Prints one table
// row per run: tick intervals (QElapsedTimer) and the user-interface thread's CPU per tick.
//
// Usage: tessarin_bench_animation [seconds per run, default 10]   (under xvfb-run)

#include "json/JsonObject.h"
#include "ui/effects/AnimationHelpers.h"
#include "widgets/AnimationEngine.h"
#include "widgets/Control.h"
#include "widgets/ControlKinds.h"
#include "widgets/UiWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPropertyAnimation>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace tessarin;

namespace {

constexpr int kStripFrames = 40;  // the page switch
// The moves and fades of the reference take frames times milliseconds per frame as their duration:
// 40 x 5 = 200 ms for a page move, 40 x 10 = 400 ms for a fade.
constexpr int kMoveFrameMs = 5;   // timing 5 of the moves
constexpr int kFadeFrames = 40;   // the window effect
constexpr int kFadeFrameMs = 10;  // timing 10 of the window effect

// Counts the calling thread alone, so the spinning threads of BusyCores stay out of the CPU
// figures. The seconds are widened to 64 bits before the multiplication, which keeps the
// nanoseconds from overflowing a narrower time_t.
std::int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Tick intervals and thread CPU per tick of one animation, gathered over several slices.
struct TickLog {
    QElapsedTimer wall;
    // -1 means that the slice has had no tick yet, and the first Record then only sets the
    // starting point. Ticks at 5, 21 and 37 ms give two intervals of 16 ms.
    std::int64_t lastWall = -1;
    std::int64_t lastCpu = 0;
    // Both vectors grow together, one entry for each pair of neighbouring ticks, so Summarise can
    // divide the CPU total by the number of intervals.
    std::vector<double> intervalsMs;
    std::vector<double> cpuUs;

    // Restarts the clock but keeps the samples, so one log spans several slices without counting
    // the pause between them as an interval. lastCpu may stay old here, because it is not read
    // until a Record has renewed it.
    void StartSlice() {
        wall.start();
        lastWall = -1;
    }
    // The CPU figure is all that the thread used since the previous tick: painting and event
    // handling as well as the animation's own work.
    void Record() {
        const std::int64_t now = wall.nsecsElapsed();
        const std::int64_t cpu = ThreadCpuNs();
        if (lastWall >= 0) {
            intervalsMs.push_back(static_cast<double>(now - lastWall) / 1e6);
            cpuUs.push_back(static_cast<double>(cpu - lastCpu) / 1e3);
        }
        lastWall = now;
        lastCpu = cpu;
    }
};

// Where the ticks go now; none between slices.
TickLog* activeLog = nullptr;

// Both sides report here, our engine through the callback in its Options and Qt through
// LoggedPropertyAnimation, so their ticks are timed by the same code.
void RecordTick() {
    if (activeLog != nullptr)
        activeLog->Record();
}

// ticks holds the number of intervals, one fewer than the ticks for each slice that had any.
// Everything stays zero if nothing was recorded.
struct Figures {
    std::size_t ticks = 0;
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    double cpuPerTickUs = 0, cpuP99Us = 0;
};

// Works on a copy because it sorts. The result is the element at p x count, rounded down, with no
// interpolation: 0.50 of 4 values takes index 2, the upper of the middle two. The min holds the
// index in range when p reaches 1.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(
        values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

Figures Summarise(const TickLog& log) {
    Figures f;
    f.ticks = log.intervalsMs.size();
    // With no intervals, max_element would return end() and the mean would divide by zero.
    if (f.ticks == 0)
        return f;
    f.p50Ms = Percentile(log.intervalsMs, 0.50);
    f.p99Ms = Percentile(log.intervalsMs, 0.99);
    f.maxMs = *std::max_element(log.intervalsMs.begin(), log.intervalsMs.end());
    double total = 0;
    for (double c : log.cpuUs)
        total += c;
    f.cpuPerTickUs = total / static_cast<double>(f.ticks);
    f.cpuP99Us = Percentile(log.cpuUs, 0.99);
    return f;
}

// A QPropertyAnimation that notes every tick of Qt's animation timer.
class LoggedPropertyAnimation : public QPropertyAnimation {
  public:
    LoggedPropertyAnimation(QObject* target, const QByteArray& property)
        : QPropertyAnimation(target, property) {}

  protected:
    // The base class runs first, so the cost of setting the property falls into the interval that
    // this tick closes.
    void updateCurrentTime(int currentTime) override {
        QPropertyAnimation::updateCurrentTime(currentTime);
        if (currentTime > 0)
            RecordTick();  // time 0 comes from start(), not from a tick
    }
};

// Every other core spins until the deadline, then stops by itself.
class BusyCores {
  public:
    explicit BusyCores(std::chrono::steady_clock::time_point deadline) {
        // hardware_concurrency may return 0 when it cannot tell; that becomes 1, for which the
        // loop starts no thread. With 8 cores it starts 7 and leaves one for the user-interface
        // thread.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < cores; ++i) {
            threads_.emplace_back([deadline] {
                // volatile keeps the compiler from removing the additions, which have no other
                // effect.
                volatile std::uint64_t sink = 0;
                while (std::chrono::steady_clock::now() < deadline) {
                    // The clock is read once per 200000 additions, so a thread can pass the
                    // deadline by up to one such batch.
                    for (int k = 0; k < 200000; ++k)
                        sink = sink + static_cast<std::uint64_t>(k);
                }
            });
        }
    }
    // Blocks until the deadline has passed. Destroying a std::thread that was not joined would
    // terminate the program.
    ~BusyCores() {
        for (std::thread& t : threads_)
            t.join();
    }
    std::size_t Count() const { return threads_.size(); }

  private:
    std::vector<std::thread> threads_;
};

// Runs a nested event loop, in which timers, paint events and the ticks of both animations are
// delivered; a plain sleep would hold them all back.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void ApplyLook(ControlWidget* control, const char* json) {
    JsonObject look;
    // Ends the benchmark on a look that does not parse, so no figures are taken from panels that
    // lack theirs.
    if (!look.Parse(json)) {
        std::fprintf(stderr, "bad look %s\n", json);
        std::exit(1);
    }
    control->ApplyLook(look);
}

// The main window's page area: an 880x3000 strip of four 600-pixel pages, each with rows of
// panels at alpha 200.
std::unique_ptr<UiWindow> MakeStripWindow(const char* name) {
    auto window = std::make_unique<UiWindow>(name);
    window->resize(840, 600);
    window->move(40, 40);
    auto* strip = new PanelEx("PanelEX_Page", window.get());
    strip->setGeometry(0, 32, 880, 3000);
    ApplyLook(strip, R"({"normal":{"fill":"#1e1e1e"}})");
    window->AddControl(strip);
    // Five pages of 600 fill the strip's height of 3000; the moves visit the first four. Each page
    // has two columns: page 1, row 3 lies at x 440 and y 600 + 40 + 270 = 910, and is item number
    // 9. The items are children of the strip, so moving the strip carries them along.
    for (int page = 0; page < 5; ++page) {
        for (int row = 0; row < 6; ++row) {
            auto* item =
                new PanelEx(name + std::string("_Item_") + std::to_string(page * 6 + row), strip);
            item->setGeometry(40 + (row % 2) * 400, page * 600 + 40 + row * 90, 380, 80);
            ApplyLook(item, R"({"normal":{"fill":"#2b7de9/230","border":"#f8f9fa",)"
                            R"("borderWidth":1,"rounding":12}})");
            item->SetAlpha(200);
            window->AddControl(item);
        }
    }
    return window;
}

std::unique_ptr<UiWindow> MakeFadeWindow(const char* name) {
    auto window = std::make_unique<UiWindow>(name);
    window->resize(720, 480);
    window->move(60, 60);
    auto* back = new PanelEx(name + std::string("_Back"), window.get());
    back->setGeometry(0, 0, 720, 480);
    ApplyLook(back, R"({"normal":{"fill":"#343a40","rounding":8}})");
    window->AddControl(back);
    return window;
}

// The strip's y that brings a page to the top of the page area: 32 for page 0, as MakeStripWindow
// places it, then -568, -1168 and -1768 for page 3.
int PageTop(int page) {
    return 32 - 600 * page;
}

// The three texts point to string literals, so the pointers outlive every Run.
struct Run {
    const char* scenario;
    const char* engine;
    const char* load;
    Figures figures;
};

// The machine's load average when the run starts: "idle" means no load of our own making.
std::string LoadAverage() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr)
        return "unknown";
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    std::string text = read ? line : "unknown";
    // The line is printed in the middle of a sentence, so its newline has to go.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

// Builds a window per contender, wraps each animation as a Contender that restarts itself until
// told to end, then lets measure run them in turn. The logs become rows in runs, from which the
// table and the verdict are printed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string loadBefore = LoadAverage();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    // Declared before the engine, whose callback refers to it, but filled in further down, since
    // its body needs the engine, the helpers and the next-animation lambdas. Until then it is
    // empty, hence the test before the call.
    std::function<void()> afterTick;
    AnimationEngine engine(AnimationEngine::Options{{}, 16, true, [&] {
                                                        RecordTick();
                                                        if (afterTick)
                                                            afterTick();
                                                    }});
    AnimationState state;
    state.AnimationDefaults = {1.0f, 11};
    AnimationHelpers helpers(engine, state);

    auto ourStrip = MakeStripWindow("Ours");
    auto refStrip = MakeStripWindow("Reference");
    auto ourFade = MakeFadeWindow("OursFade");
    auto refFade = MakeFadeWindow("ReferenceFade");
    UiWindow* windows[] = {ourStrip.get(), refStrip.get(), ourFade.get(), refFade.get()};

    // One slice: show the window alone, let it settle, then measure into log.
    auto measure = [&](TickLog& log, UiWindow* shown, const std::function<void()>& begin,
                       const std::function<void()>& end, bool busy, int ms) {
        // Hides the other three windows, so only the measured one has anything to paint.
        for (UiWindow* w : windows)
            w->setVisible(w == shown);
        RunFor(300);
        // Counted from after the settling time, with 100 ms to spare so that the load lasts until
        // the slice is over.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ms + 100);
        std::unique_ptr<BusyCores> cores;
        if (busy)
            cores = std::make_unique<BusyCores>(deadline);
        // The busy threads already run at this point, so starting them is not measured. activeLog
        // is set before begin and cleared before end, which keeps the ticks of the stopping phase
        // out of the log.
        log.StartSlice();
        activeLog = &log;
        begin();
        RunFor(ms);
        activeLog = nullptr;
        end();
        // Joins the busy threads, so the next slice does not start under this one's load.
        cores.reset();
    };

    // Our engine: the page switch of the main window, one page after another, over and over.
    bool ourStripOn = false;
    int ourPage = 0;
    auto nextOurMove = [&] {
        // Visits pages 1, 2, 3, 0 and so on: three moves of 600 pixels and then one of 1800 back
        // to the top.
        ourPage = (ourPage + 1) % 4;
        // The slot must be the one afterTick looks up in state.SlotAnimation; otherwise the end of
        // a move would not be noticed and the chain would break.
        helpers.AnimateMove(
            ControlRef(ourStrip.get(), "PanelEX_Page"),
            {.y = PageTop(ourPage), .curve = 11, .slot = 4, .frames = kStripFrames});
    };
    // Our engine: the window's opacity down and up through the engine's channel.
    bool ourFadeOn = false;
    bool fadingOut = true;
    AnimationHandle fade = 0;
    const NativeWindowHandle fadeHandle = GetNativeWindowHandle(WindowRef(ourFade.get()));
    auto nextOurFade = [&] {
        const int from = fadingOut ? 255 : 0;
        fadingOut = !fadingOut;
        // from is captured by value because the callback runs after this function has returned.
        // 255 - from is the opposite end: 255 fades to 0, and 0 to 255.
        fade = engine.CreateAnimation(
            1, kFadeFrameMs, kFadeFrames,
            [&, from](AnimationHandle h, int event, int, int value, int, int) {
                if (event == kAnimationStart)
                    engine.SetAnimationChannel(h, 0, 17, from, 255 - from);
                if (event == kAnimationValue)
                    SetWindowOpacity(fadeHandle, value);
            },
            0, false, true);
    };
    // The next animation starts as soon as the last one has ended, at the end of the tick.
    afterTick = [&] {
        if (ourStripOn && !engine.IsRunning(state.SlotAnimation[4]))
            nextOurMove();
        if (ourFadeOn && !engine.IsRunning(fade))
            nextOurFade();
    };

    // The reference: QPropertyAnimation on the same kinds of widget.
    QWidget* refStripPanel = refStrip->FindControl("PanelEX_Page");
    LoggedPropertyAnimation refMove(refStripPanel, "pos");
    refMove.setDuration(kStripFrames * kMoveFrameMs);
    refMove.setEasingCurve(QEasingCurve::OutCubic);
    int refPage = 0;
    bool refOn = false;
    // Starts from where the panel stands, since the previous slice may have stopped it halfway.
    // Same page order as nextOurMove.
    auto nextRefMove = [&] {
        refPage = (refPage + 1) % 4;
        refMove.setStartValue(refStripPanel->pos());
        refMove.setEndValue(QPoint(0, PageTop(refPage)));
        refMove.start();
    };
    // One refOn serves both reference animations, because measure runs a single contender at a
    // time.
    QObject::connect(&refMove, &QPropertyAnimation::finished, [&] {
        if (refOn)
            nextRefMove();
    });
    LoggedPropertyAnimation refFadeAnim(refFade.get(), "windowOpacity");
    refFadeAnim.setDuration(kFadeFrames * kFadeFrameMs);
    refFadeAnim.setEasingCurve(QEasingCurve::OutQuart);
    bool refFadeOut = true;
    auto nextRefFade = [&] {
        refFadeAnim.setStartValue(refFadeOut ? 1.0 : 0.0);
        refFadeAnim.setEndValue(refFadeOut ? 0.0 : 1.0);
        refFadeOut = !refFadeOut;
        refFadeAnim.start();
    };
    QObject::connect(&refFadeAnim, &QPropertyAnimation::finished, [&] {
        if (refOn)
            nextRefFade();
    });

    // begin starts an endless chain of animations and end breaks it. Each end clears its flag
    // before it stops the animation, so that neither a late tick nor a finished signal can start
    // another.
    struct Contender {
        UiWindow* window;
        std::function<void()> begin;
        std::function<void()> end;
    };
    const Contender ourStripRun{ourStrip.get(),
                                [&] {
                                    ourStripOn = true;
                                    nextOurMove();
                                },
                                [&] {
                                    ourStripOn = false;
                                    helpers.StopAllAnimations();
                                }};
    const Contender refStripRun{refStrip.get(),
                                [&] {
                                    refOn = true;
                                    nextRefMove();
                                },
                                [&] {
                                    refOn = false;
                                    refMove.stop();
                                }};
    const Contender ourFadeRun{ourFade.get(),
                               [&] {
                                   ourFadeOn = true;
                                   nextOurFade();
                               },
                               [&] {
                                   ourFadeOn = false;
                                   engine.ReleaseAnimation(fade);
                               }};
    const Contender refFadeRun{refFade.get(),
                               [&] {
                                   refOn = true;
                                   nextRefFade();
                               },
                               [&] {
                                   refOn = false;
                                   refFadeAnim.stop();
                               }};

    // Each contender runs `seconds` in all, in slices of 2 s that alternate with the other's,
    // so that a drift of the machine falls on both alike.
    const int slices = std::max(1, seconds / 2);
    const int sliceMs = seconds * 1000 / slices;
    std::vector<Run> runs;
    for (bool busy : {false, true}) {
        const char* load = busy ? "busy" : "idle";
        for (const auto& [scenario, ours, ref] :
             {std::tuple{"page strip", &ourStripRun, &refStripRun},
              std::tuple{"window fade", &ourFadeRun, &refFadeRun}}) {
            // warmUp collects the first 500 ms of each contender and is thrown away, so first-time
            // costs stay out of the figures.
            TickLog ourLog, refLog, warmUp;
            measure(warmUp, ours->window, ours->begin, ours->end, busy, 500);
            measure(warmUp, ref->window, ref->begin, ref->end, busy, 500);
            for (int i = 0; i < slices; ++i) {
                const bool oursFirst = i % 2 == 0;
                for (int turn = 0; turn < 2; ++turn) {
                    // Even rounds go ours, reference; odd rounds go reference, ours. In round 1,
                    // turn 0, true == false picks the reference.
                    const Contender* c = (turn == 0) == oursFirst ? ours : ref;
                    measure(c == ours ? ourLog : refLog, c->window, c->begin, c->end, busy,
                            sliceMs);
                }
            }
            // The engine's row must come directly before its reference: the report finds the
            // reference at runs[i + 1].
            runs.push_back({scenario, "engine", load, Summarise(ourLog)});
            runs.push_back({scenario, "QPropertyAnimation", load, Summarise(refLog)});
        }
    }

    std::printf("load average before: %s; after: %s\n", loadBefore.c_str(), LoadAverage().c_str());
    std::printf("%u cores, %d s per animation and load in 2 s slices, 16 ms engine tick\n\n",
                std::max(1u, std::thread::hardware_concurrency()), seconds);
    std::printf(
        "| scenario | animation | load | ticks | interval p50 ms | p99 ms | max ms | "
        "CPU/tick us | CPU/tick p99 us | CPU vs reference |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    bool ok = true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        const Figures& f = r.figures;
        const bool ours = std::string(r.engine) == "engine";
        const Figures& ref = ours ? runs[i + 1].figures : f;
        const double ratio = ref.cpuPerTickUs > 0 ? f.cpuPerTickUs / ref.cpuPerTickUs : 0;
        // The ratio is cut, not rounded, to four characters: 0.987654 prints as 0.98. The
        // temporary string lives until printf has returned, so its c_str() is valid there.
        std::printf("| %s | %s | %s | %zu | %.2f | %.2f | %.2f | %.1f | %.1f | %s |\n", r.scenario,
                    r.engine, r.load, f.ticks, f.p50Ms, f.p99Ms, f.maxMs, f.cpuPerTickUs,
                    f.cpuP99Us, ours ? std::to_string(ratio).substr(0, 4).c_str() : "1");
        if (ours) {
            const bool idle = std::string(r.load) == "idle";
            // The CPU limit holds for idle and busy runs, the interval limits for idle ones only.
            // The verdict is just printed; it does not change the exit status.
            if (ratio > 1.1)
                ok = false;
            if (idle && (f.p99Ms > 17.5 || f.maxMs > 33.0))
                ok = false;
        }
    }
    std::printf(
        "\nTargets (engine rows): CPU per tick <= 1.1x reference; idle p99 <= 17.5 ms; "
        "idle max gap <= 33 ms: %s\n",
        ok ? "met" : "NOT met");
    return 0;
}
