#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tessarin {

// An animation handle; 0 is never a handle. Handles are not reused during a run.
using AnimationHandle = int;

// Events delivered to an animation's callback; 2 and 4 are never sent.
inline constexpr int kAnimationStart = 1;
inline constexpr int kAnimationValue = 3;
inline constexpr int kAnimationEnd = 5;

// (handle, event, channel, value, unused, user value). At the start event the callback
// defines the channels with SetAnimationChannel; each value event carries one channel's new
// value; the end event comes after every channel has delivered its target.
using AnimationCallback = std::function<void(AnimationHandle handle, int event, int channel,
                                             int value, int unused, int userValue)>;

// Every running animation on one Qt timer of the user-interface thread. Callbacks come from
// the timer (or from Tick), never from inside CreateAnimation's own call, except while a
// waiting CreateAnimation runs its nested event loop.
class AnimationEngine : public QObject {
    Q_OBJECT

  public:
    // Milliseconds since some fixed point; read once per tick.
    using Clock = std::function<std::int64_t()>;

    struct Options {
        Clock clock;                      // empty: a monotonic clock
        int tickMs = 16;                  // interval of the engine's timer
        bool autoTick = true;             // false: nothing runs until Tick is called
        std::function<void()> afterTick;  // for measurements: runs at the end of every tick
    };

    AnimationEngine();
    explicit AnimationEngine(Options options);
    ~AnimationEngine() override;

    AnimationEngine(const AnimationEngine&) = delete;
    AnimationEngine& operator=(const AnimationEngine&) = delete;

    // timing: milliseconds per frame (0 = 16). frames <= 0: the start event, then every
    // channel's target at once, then the end event. With wait it returns once the animation
    // has ended or has been released (a nested event loop runs meanwhile). With selfRelease
    // the engine frees it after its end event; otherwise it stays, ended, until released.
    AnimationHandle CreateAnimation(int channels, int timing, int frames,
                                    AnimationCallback callback, int userValue, bool wait,
                                    bool selfRelease);

    // Returns once the animation has ended or has been released, running a nested event loop
    // meanwhile; at once for 0, ended or freed handles. Storing the handle before waiting lets
    // a later call stop the waited animation.
    void WaitForAnimation(AnimationHandle handle);

    // Defines channel (0..channels-1) of a live animation; other channels and handles are
    // ignored. The channel runs over the animation's whole length.
    void SetAnimationChannel(AnimationHandle handle, int channel, int curve, int from, int to);

    // Stops and frees. Safe from the animation's own callback; no event follows. 0, an
    // unknown or an already freed handle do nothing.
    void ReleaseAnimation(AnimationHandle handle);

    // Asks every visible window to repaint.
    void RefreshUi();

    // One step of the engine at the clock's current time.
    void Tick();

    // Animations created and not yet freed (running or ended).
    int AnimationCount() const { return static_cast<int>(animations_.size()); }
    bool IsRunning(AnimationHandle handle) const;

  private:
    struct Channel;
    struct Animation;

    std::shared_ptr<Animation> Find(AnimationHandle handle) const;
    void Deliver(const std::shared_ptr<Animation>& animation, int event, int channel, int value);
    void Advance(const std::shared_ptr<Animation>& animation, std::int64_t now);
    void Finish(const std::shared_ptr<Animation>& animation);
    void Free(AnimationHandle handle);
    void UpdateTimer();

    Options options_;
    QElapsedTimer monotonic_;
    QTimer timer_;
    AnimationHandle lastHandle_ = 0;
    int tickDepth_ = 0;
    std::map<AnimationHandle, std::shared_ptr<Animation>> animations_;  // in creation order
};

}  // namespace tessarin
