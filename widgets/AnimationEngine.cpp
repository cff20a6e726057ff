/*
 * Runs animations that send whole-number values to callbacks, all from one timer. CreateAnimation
 * registers an animation; Tick then sends its start event, at which the callback defines channels,
 * and Advance sends values worked out from the elapsed time until Finish sends the targets and the
 * end. A callback may create, wait for or release animations, so the steps hold shared pointers
 * and look at freed again after a delivery. The state has no lock and belongs to the engine's
 * thread. UpdateTimer keeps the timer going only while some animation has not ended.
 */
#include "widgets/AnimationEngine.h"

#include "widgets/AnimationCurves.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEventLoop>
#include <QWidget>

#include <climits>
#include <cmath>

namespace tessarin {

struct AnimationEngine::Channel {
    bool defined = false;
    QEasingCurve curve;
    int from = 0;
    int to = 0;
    int last = 0;
    // Tells Finish whether last was really delivered. A channel from 50 to 50 has last equal to
    // its target without a single value sent, and still gets one at the end.
    bool sentAny = false;
};

struct AnimationEngine::Animation {
    AnimationHandle handle = 0;
    AnimationCallback callback;
    int userValue = 0;
    std::int64_t durationMs = 0;
    bool selfRelease = false;
    std::vector<Channel> channels;
    bool started = false;
    bool ended = false;
    // Set when the animation leaves the map. Tick's list or a waiter may still hold the object,
    // and this flag tells them to leave it alone.
    bool freed = false;
    std::int64_t startMs = 0;
    // The lowest possible time, so that the first tick is never taken for an outdated one.
    std::int64_t lastTickMs = INT64_MIN;
    // Nested loops of waiting CreateAnimation calls; woken at the end or on release, so
    // that a waiting caller never hangs on an animation that someone else stopped.
    std::vector<QEventLoop*> waiters;

    // The loops live on the stacks of WaitForAnimation calls, so their pointers are dropped once
    // they are told to quit.
    void WakeWaiters() {
        for (QEventLoop* loop : waiters)
            loop->quit();
        waiters.clear();
    }
};

AnimationEngine::AnimationEngine() : AnimationEngine(Options{}) {}

AnimationEngine::AnimationEngine(Options options) : options_(std::move(options)) {
    monotonic_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(options_.tickMs > 0 ? options_.tickMs : 0);
    connect(&timer_, &QTimer::timeout, this, &AnimationEngine::Tick);
}

AnimationEngine::~AnimationEngine() {
    timer_.stop();
    // Emptying the map first means a lookup by handle finds nothing from here on. Waiters are
    // woken, but no end event is sent.
    auto animations = std::move(animations_);
    for (auto& [handle, animation] : animations) {
        animation->freed = true;
        animation->WakeWaiters();
    }
}

AnimationHandle AnimationEngine::CreateAnimation(int channels, int timing, int frames,
                                                 AnimationCallback callback, int userValue,
                                                 bool wait, bool selfRelease) {
    auto animation = std::make_shared<Animation>();
    do {
        // After INT_MAX the count starts again at 1, which keeps 0 free, and handles still in the
        // map are passed over.
        lastHandle_ = lastHandle_ == INT_MAX ? 1 : lastHandle_ + 1;
    } while (animations_.count(lastHandle_) != 0);
    animation->handle = lastHandle_;
    animation->callback = std::move(callback);
    animation->userValue = userValue;
    // Widened before multiplying, so that a large frame count cannot overflow an int. 40 frames
    // with timing 0 last 40 * 16 = 640 ms.
    animation->durationMs =
        frames > 0 ? static_cast<std::int64_t>(frames) * FrameMilliseconds(timing) : 0;
    animation->selfRelease = selfRelease;
    animation->channels.resize(channels > 0 ? static_cast<std::size_t>(channels) : 0);
    animations_.emplace(animation->handle, animation);
    // The timer has to run before a wait begins, as the nested loop depends on its ticks.
    UpdateTimer();

    const AnimationHandle handle = animation->handle;
    if (wait)
        WaitForAnimation(handle);
    return handle;
}

void AnimationEngine::WaitForAnimation(AnimationHandle handle) {
    // This reference keeps the animation alive if it is released while the loop below runs.
    std::shared_ptr<Animation> animation = Find(handle);
    if (!animation || animation->ended)
        return;
    QEventLoop loop;
    animation->waiters.push_back(&loop);
    // Qt does not fire a timer again while its own timeout runs, so a wait from inside a
    // callback drives the ticks itself; otherwise the waited animation would never move.
    QTimer driver;
    if (tickDepth_ > 0 && options_.autoTick) {
        driver.setTimerType(Qt::PreciseTimer);
        connect(&driver, &QTimer::timeout, this, &AnimationEngine::Tick);
        driver.start(timer_.interval());
    }
    loop.exec();
}

void AnimationEngine::SetAnimationChannel(AnimationHandle handle, int channel, int curve, int from,
                                          int to) {
    std::shared_ptr<Animation> animation = Find(handle);
    if (!animation || animation->ended || channel < 0 ||
        channel >= static_cast<int>(animation->channels.size())) {
        return;
    }
    Channel& target = animation->channels[static_cast<std::size_t>(channel)];
    target.defined = true;
    target.curve = CurveForNumber(curve);
    target.from = from;
    target.to = to;
    // The starting value counts as already shown, so Advance sends nothing until the rounded value
    // differs from it.
    target.last = from;
    target.sentAny = false;
}

void AnimationEngine::ReleaseAnimation(AnimationHandle handle) {
    if (handle == 0)
        return;
    Free(handle);
    UpdateTimer();
}

// update() only schedules a repaint, so several calls before the next event pass merge into one.
void AnimationEngine::RefreshUi() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->update();
    }
}

bool AnimationEngine::IsRunning(AnimationHandle handle) const {
    std::shared_ptr<Animation> animation = Find(handle);
    return animation && !animation->ended;
}

void AnimationEngine::Tick() {
    // Read once, so that all animations of this tick are computed for the same moment.
    const std::int64_t now = options_.clock ? options_.clock() : monotonic_.elapsed();
    // A depth above 0 tells WaitForAnimation that it was called from a callback and needs its own
    // timer.
    ++tickDepth_;
    // Animations created during this tick start at the next one.
    std::vector<std::shared_ptr<Animation>> running;
    // Works on a copy, because callbacks may add to or erase from the map while the loop runs.
    running.reserve(animations_.size());
    for (const auto& [handle, animation] : animations_) {
        if (!animation->ended)
            running.push_back(animation);
    }
    for (const std::shared_ptr<Animation>& animation : running) {
        // A tick nested in a callback's wait may have taken it further already.
        if (animation->freed || animation->ended || now < animation->lastTickMs)
            continue;
        // If a nested tick reached 148 while this one still holds 100, the test above finds 100 <
        // 148 and skips the animation, so its values do not run backwards.
        animation->lastTickMs = now;
        if (!animation->started) {
            animation->started = true;
            animation->startMs = now;
            Deliver(animation, kAnimationStart, 0, 0);
            if (animation->freed)
                continue;
            // At elapsed time 0 the channels still stand at from, so values wait for the next
            // tick. An animation without length goes on and finishes in this one.
            if (animation->durationMs > 0)
                continue;
        }
        Advance(animation, now);
    }
    --tickDepth_;
    UpdateTimer();
    if (options_.afterTick)
        options_.afterTick();
}

std::shared_ptr<AnimationEngine::Animation> AnimationEngine::Find(AnimationHandle handle) const {
    auto found = animations_.find(handle);
    return found == animations_.end() ? nullptr : found->second;
}

void AnimationEngine::Deliver(const std::shared_ptr<Animation>& animation, int event, int channel,
                              int value) {
    // The caller holds a reference, so the callback outlives a release from inside itself.
    if (animation->freed || !animation->callback)
        return;
    animation->callback(animation->handle, event, channel, value, 0, animation->userValue);
}

void AnimationEngine::Advance(const std::shared_ptr<Animation>& animation, std::int64_t now) {
    const std::int64_t elapsed = now - animation->startMs;
    // From the last frame on, the curve is no longer asked; Finish sends the exact targets.
    if (animation->durationMs <= 0 || elapsed >= animation->durationMs) {
        Finish(animation);
        return;
    }
    const double progress =
        elapsed <= 0 ? 0.0
                     : static_cast<double>(elapsed) / static_cast<double>(animation->durationMs);
    for (std::size_t i = 0; i < animation->channels.size(); ++i) {
        Channel& channel = animation->channels[i];
        if (!channel.defined)
            continue;
        // Subtracted as doubles, since to - from may not fit an int. From 0 to -200 on a linear
        // curve, a quarter of the time gives -50. The Back curves may pass beyond either end.
        const double span = static_cast<double>(channel.to) - static_cast<double>(channel.from);
        const double exact = channel.from + span * channel.curve.valueForProgress(progress);
        const int value = static_cast<int>(std::lround(exact));
        // Ticks that round to the same number send nothing: a linear channel from 0 to 3 delivers
        // at most 1, 2 and 3, however long it runs.
        if (value == channel.last)
            continue;  // starts at from, which is already shown
        channel.last = value;
        channel.sentAny = true;
        Deliver(animation, kAnimationValue, static_cast<int>(i), value);
        if (animation->freed)
            return;
    }
}

void AnimationEngine::Finish(const std::shared_ptr<Animation>& animation) {
    for (std::size_t i = 0; i < animation->channels.size(); ++i) {
        Channel& channel = animation->channels[i];
        // Channels never defined stay silent, and one whose last delivered value is already the
        // target does not get it twice.
        if (!channel.defined || (channel.sentAny && channel.last == channel.to))
            continue;
        channel.last = channel.to;
        channel.sentAny = true;
        Deliver(animation, kAnimationValue, static_cast<int>(i), channel.to);
        if (animation->freed)
            return;
    }
    // Set before the end event, so that inside it IsRunning is false, a wait on this handle
    // returns at once and a nested tick passes it by.
    animation->ended = true;
    Deliver(animation, kAnimationEnd, 0, 0);
    if (animation->freed)
        return;
    // Free wakes the waiters itself. Without selfRelease the animation stays in the map, ended,
    // until ReleaseAnimation is called.
    if (animation->selfRelease) {
        Free(animation->handle);
    } else {
        animation->WakeWaiters();
    }
}

void AnimationEngine::Free(AnimationHandle handle) {
    auto found = animations_.find(handle);
    if (found == animations_.end())
        return;
    // Holds the object past the erase, which may drop the map's last reference to it, so that it
    // can still be marked and its waiters woken.
    std::shared_ptr<Animation> animation = found->second;
    animations_.erase(found);
    animation->freed = true;
    animation->WakeWaiters();
}

void AnimationEngine::UpdateTimer() {
    // Ended animations that nobody has released yet do not keep the timer going.
    bool anyRunning = false;
    for (const auto& [handle, animation] : animations_) {
        if (!animation->ended) {
            anyRunning = true;
            break;
        }
    }
    if (anyRunning && options_.autoTick) {
        // Starting an active timer would begin its interval anew, and frequent calls could then
        // hold back the next tick.
        if (!timer_.isActive())
            timer_.start();
    } else if (timer_.isActive()) {
        timer_.stop();
    }
}

}  // namespace tessarin
