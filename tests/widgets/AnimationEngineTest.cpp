/*
 * Checks which events the animation engine sends, in what order and with which values. One fixture
 * moves a clock by hand and calls Tick itself, the other lets the engine's timer run and waits in
 * event loops. In both, an animation is created, gets its start event at a tick, defines its
 * channels in that callback, and then receives values and an end event until it is released.
 * Handles stay usable in calls after an animation is gone, and many tests rest on that. The last
 * test covers the curve table and the frame length.
 */
#include "widgets/AnimationCurves.h"
#include "widgets/AnimationEngine.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace tessarin {
namespace {

// One recorded callback. The callback's fifth argument is not kept, and the defaulted comparison
// covers all five fields, so whole sequences can be compared at once.
struct Event {
    AnimationHandle handle;
    int event;
    int channel;
    int value;
    int userValue;
    bool operator==(const Event&) const = default;
};

// An engine stepped by hand on a clock the test sets.
class SteppedEngine : public ::testing::Test {
  protected:
    // Tests step to 1000 first, which makes that the start time: 1050 is then 50 ms into the
    // animation.
    std::int64_t now = 1000;
    // The engine reads time only through this function, so time stands still between steps.
    AnimationEngine engine{AnimationEngine::Options{[this] { return now; }, 16, false, {}}};
    std::vector<Event> events;

    // A callback that records everything and defines the given channels at its start.
    AnimationCallback Recorder(std::vector<std::array<int, 4>> channels) {
        // Each entry of channels is channel, curve, from and to, in that order. The list is copied
        // into the callback because the engine calls it after Recorder has returned. The event is
        // recorded before the channels are defined, so the start event stands first in the list.
        return
            [this, channels](AnimationHandle h, int event, int channel, int value, int, int user) {
                events.push_back({h, event, channel, value, user});
                if (event == kAnimationStart) {
                    for (const auto& c : channels)
                        engine.SetAnimationChannel(h, c[0], c[1], c[2], c[3]);
                }
            };
    }

    std::vector<Event> Of(AnimationHandle handle, int event) const {
        std::vector<Event> out;
        for (const Event& e : events) {
            if (e.handle == handle && e.event == event)
                out.push_back(e);
        }
        return out;
    }

    // The clock is set before the tick, because the engine reads it during the tick. A large jump
    // is one single tick with nothing in between.
    void StepTo(std::int64_t time) {
        now = time;
        engine.Tick();
    }
};

TEST_F(SteppedEngine, StartComesAtTheFirstTickBeforeAnyValue) {
    // The arguments are the channel count, the milliseconds per frame, the frame count, the
    // callback, the user value handed back with each event, whether to wait for the end, and
    // whether the animation frees itself when it ends.
    AnimationHandle h =
        engine.CreateAnimation(1, 10, 10, Recorder({{0, 5, 0, 100}}), 7, false, false);
    ASSERT_NE(h, 0);
    EXPECT_TRUE(events.empty()) << "no callback from inside CreateAnimation";
    StepTo(1000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Event{h, kAnimationStart, 0, 0, 7}));
    StepTo(1050);  // half of 10 frames x 10 ms, linear
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (Event{h, kAnimationValue, 0, 50, 7}));
    StepTo(1100);
    EXPECT_EQ(events.back().event, kAnimationEnd);
    EXPECT_EQ(Of(h, kAnimationValue).back().value, 100);
}

TEST_F(SteppedEngine, OmittedTimingMeans16MillisecondsPerFrame) {
    // A frame time of 0 is replaced by 16 ms, so 10 frames last 160 ms. At 1159 one millisecond is
    // missing and no end may come; at 1160 it must.
    AnimationHandle h =
        engine.CreateAnimation(1, 0, 10, Recorder({{0, 5, 0, 160}}), 0, false, false);
    StepTo(1000);
    StepTo(1080);  // half of 160 ms
    ASSERT_EQ(Of(h, kAnimationValue).size(), 1u);
    EXPECT_EQ(Of(h, kAnimationValue)[0].value, 80);
    StepTo(1159);
    EXPECT_TRUE(Of(h, kAnimationEnd).empty());
    StepTo(1160);
    EXPECT_EQ(Of(h, kAnimationEnd).size(), 1u);
}

// Whatever the curve, and however few ticks a busy machine gets, each channel's last value is
// exactly its target and values stay integers from the channel's range (overshooting curves
// aside).
TEST_F(SteppedEngine, EveryCurveEndsExactlyOnItsTarget) {
    struct Case {
        int curve;
        int from;
        int to;
    };
    const std::vector<Case> cases = {{5, 0, 100},  {8, 255, 0},    {9, 0, 255},    {11, 425, 120},
                                     {16, 255, 0}, {17, 300, 350}, {25, 800, 680}, {26, -182, 0},
                                     {99, 3, 7},   {11, 40, 40}};
    // The second list has only one early tick and then one far past the 200 ms end, so the target
    // must be sent even when nearly the whole course is skipped.
    for (const std::vector<std::int64_t>& ticks :
         {std::vector<std::int64_t>{1000, 1016, 1032, 1048, 1064, 1080, 1096, 1112, 1128, 1200},
          std::vector<std::int64_t>{1000, 1001, 5000}}) {
        // The clock goes back to 1000 for each case. That works because the previous animation has
        // ended and freed itself, so nothing is still running on the later time.
        for (const Case& c : cases) {
            events.clear();
            // Channel 1 runs the same curve the other way, so each case covers a rising and a
            // falling course.
            AnimationHandle h = engine.CreateAnimation(
                2, 5, 40, Recorder({{0, c.curve, c.from, c.to}, {1, c.curve, c.to, c.from}}), 0,
                false, true);
            for (std::int64_t t : ticks)
                StepTo(t);
            SCOPED_TRACE(testing::Message() << "curve " << c.curve << " ticks " << ticks.size());
            // INT_MIN is no channel's target, so a channel that sent no value fails the
            // comparison.
            std::vector<int> last(2, INT_MIN);
            for (const Event& e : Of(h, kAnimationValue))
                last.at(static_cast<size_t>(e.channel)) = e.value;
            EXPECT_EQ(last[0], c.to);
            EXPECT_EQ(last[1], c.from);
            ASSERT_EQ(Of(h, kAnimationEnd).size(), 1u);
            EXPECT_EQ(events.back().event, kAnimationEnd);
            EXPECT_FALSE(engine.IsRunning(h));
        }
    }
    EXPECT_EQ(engine.AnimationCount(), 0) << "self-release frees ended animations";
}

TEST_F(SteppedEngine, ABusyMachineDropsFramesInsteadOfSlowingDown) {
    AnimationHandle h =
        engine.CreateAnimation(1, 5, 40, Recorder({{0, 5, 0, 200}}), 0, false, false);
    StepTo(1000);
    StepTo(1150);  // one late tick three quarters in
    StepTo(1200);
    const std::vector<Event> values = Of(h, kAnimationValue);
    // The late tick gives the value for its own time, 150 of 200 ms, and the frames missed before
    // it are not sent afterwards.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].value, 150);
    EXPECT_EQ(values[1].value, 200);
    EXPECT_EQ(Of(h, kAnimationEnd).size(), 1u);
}

TEST_F(SteppedEngine, ZeroFramesGivesStartTargetsAndEndInOneTick) {
    // Zero and negative frame counts are treated alike: start, each channel's target and the end
    // come in one tick, in channel order. The start value 90 of channel 1 is never sent, only its
    // target 40.
    for (int frames : {0, -3}) {
        events.clear();
        AnimationHandle h = engine.CreateAnimation(
            2, 10, frames, Recorder({{0, 17, 0, 255}, {1, 17, 90, 40}}), 2, false, true);
        // Ticks without moving the clock, since such an animation needs no time to pass.
        StepTo(now);
        EXPECT_EQ(events, (std::vector<Event>{{h, kAnimationStart, 0, 0, 2},
                                              {h, kAnimationValue, 0, 255, 2},
                                              {h, kAnimationValue, 1, 40, 2},
                                              {h, kAnimationEnd, 0, 0, 2}}));
    }
}

TEST_F(SteppedEngine, OnlyChannelsDefinedAtStartRun) {
    // Channel 1 left undefined, channel 5 outside the count, an unknown handle: no values.
    AnimationHandle h =
        engine.CreateAnimation(2, 5, 4, Recorder({{0, 5, 0, 10}, {5, 5, 0, 10}}), 0, false, false);
    // A definition for a handle the engine did not give out must be ignored and must not reach the
    // running animation.
    engine.SetAnimationChannel(h + 100, 0, 5, 0, 10);
    StepTo(1000);
    StepTo(1100);
    for (const Event& e : Of(h, kAnimationValue))
        EXPECT_EQ(e.channel, 0);
    EXPECT_EQ(Of(h, kAnimationValue).back().value, 10);
}

TEST_F(SteppedEngine, UnchangedChannelStillDeliversItsTarget) {
    AnimationHandle h =
        engine.CreateAnimation(1, 5, 4, Recorder({{0, 11, 40, 40}}), 0, false, false);
    StepTo(1000);
    StepTo(1010);
    StepTo(1020);
    // A channel whose value does not change sends one value event over both ticks, not one per
    // tick. A receiver can still rely on getting the target at least once.
    EXPECT_EQ(Of(h, kAnimationValue), (std::vector<Event>{{h, kAnimationValue, 0, 40, 0}}));
}

TEST_F(SteppedEngine, EndedAnimationWithoutSelfReleaseStaysUntilReleased) {
    AnimationHandle h = engine.CreateAnimation(1, 5, 0, Recorder({{0, 5, 0, 1}}), 0, false, false);
    StepTo(1000);
    // Ended and released are two states: the animation no longer runs but still counts until
    // ReleaseAnimation frees it.
    EXPECT_FALSE(engine.IsRunning(h));
    EXPECT_EQ(engine.AnimationCount(), 1);
    const size_t seen = events.size();
    StepTo(2000);
    EXPECT_EQ(events.size(), seen) << "an ended animation sends nothing more";
    engine.ReleaseAnimation(h);
    EXPECT_EQ(engine.AnimationCount(), 0);
}

TEST_F(SteppedEngine, ReleaseFromOwnCallbackStopsAllFurtherEvents) {
    struct Case {
        const char* name;
        int releaseOn;
    };
    // The engine is still inside the animation's own callback when the release comes, so it must
    // not go on with that animation after the callback returns.
    for (const Case& c : {Case{"at start", kAnimationStart},
                          Case{"at first value", kAnimationValue}, Case{"at end", kAnimationEnd}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        AnimationHandle self = 0;
        // Two channels are needed here: a release at channel 0's value must also hold back the
        // value of channel 1 due in the same tick.
        AnimationCallback record = Recorder({{0, 5, 0, 100}, {1, 5, 0, 100}});
        self = engine.CreateAnimation(
            2, 10, 10,
            [&](AnimationHandle h, int event, int channel, int value, int unused, int user) {
                // The event is recorded before the release, so the releasing event itself is the
                // last one in the list.
                record(h, event, channel, value, unused, user);
                if (event == c.releaseOn)
                    engine.ReleaseAnimation(h);
            },
            0, false, false);
        // The steps run to 1200, well past the end at 1100, so that events sent in spite of the
        // release would have time to appear.
        for (std::int64_t t = 1000; t <= 1200; t += 20)
            StepTo(t);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().event, c.releaseOn) << "nothing after the releasing event";
        if (c.releaseOn == kAnimationValue) {
            EXPECT_EQ(Of(self, kAnimationValue).size(), 1u);
        }
        // Self-release is off, so it is the call in the callback that frees the animation, even
        // during the end event.
        EXPECT_EQ(engine.AnimationCount(), 0);
    }
}

TEST_F(SteppedEngine, ReleasingAnotherAnimationInTheSameTickSilencesIt) {
    AnimationHandle second = 0;
    AnimationCallback record = Recorder({{0, 5, 0, 100}});
    // The callback takes the second handle by reference, because that animation is created only
    // afterwards. The first one was created earlier and sends its value first, so at 1050 the
    // second is released before its own value is sent.
    AnimationHandle first = engine.CreateAnimation(
        1, 10, 10,
        [&](AnimationHandle h, int event, int channel, int value, int unused, int user) {
            record(h, event, channel, value, unused, user);
            if (event == kAnimationValue)
                engine.ReleaseAnimation(second);
        },
        0, false, false);
    second = engine.CreateAnimation(1, 10, 10, Recorder({{0, 5, 0, 100}}), 0, false, false);
    StepTo(1000);
    EXPECT_EQ(Of(second, kAnimationStart).size(), 1u);
    StepTo(1050);
    StepTo(1200);
    EXPECT_TRUE(Of(second, kAnimationValue).empty());
    EXPECT_TRUE(Of(second, kAnimationEnd).empty());
    // The first animation goes on to its end. Its later values release the same handle again,
    // which does no harm.
    EXPECT_EQ(Of(first, kAnimationEnd).size(), 1u);
}

TEST_F(SteppedEngine, ReleaseOfZeroEndedOrFreedHandlesTouchesNothing) {
    // This one frees itself at its end in the first tick, while the next is released by hand, so
    // both ways of going stale are covered.
    AnimationHandle ended =
        engine.CreateAnimation(1, 5, 0, Recorder({{0, 5, 0, 1}}), 0, false, true);
    AnimationHandle freed =
        engine.CreateAnimation(1, 5, 10, Recorder({{0, 5, 0, 1}}), 0, false, false);
    StepTo(1000);
    engine.ReleaseAnimation(freed);
    AnimationHandle later =
        engine.CreateAnimation(1, 10, 10, Recorder({{0, 5, 0, 100}}), 0, false, false);
    // Handles are not given out again straight away. If they were, a late release of an old handle
    // would stop the new animation.
    EXPECT_NE(later, ended);
    EXPECT_NE(later, freed);
    // Zero, two stale handles, one of them twice, and a negative number must all be without effect
    // on the running animation.
    for (AnimationHandle h : {0, ended, freed, freed, -1})
        engine.ReleaseAnimation(h);
    EXPECT_TRUE(engine.IsRunning(later));
    StepTo(1100);
    StepTo(1200);
    EXPECT_EQ(Of(later, kAnimationValue).back().value, 100);
    EXPECT_EQ(Of(later, kAnimationEnd).size(), 1u);
}

TEST_F(SteppedEngine, AnimationCreatedInACallbackStartsAtTheNextTick) {
    AnimationHandle inner = 0;
    AnimationCallback record = Recorder({});
    // With no channels and no frames, the outer animation sends its start and end in the first
    // tick. Its end callback adds an animation while the engine is still working through that
    // tick.
    engine.CreateAnimation(
        0, 5, 0,
        [&](AnimationHandle h, int event, int channel, int value, int unused, int user) {
            record(h, event, channel, value, unused, user);
            if (event == kAnimationEnd) {
                inner = engine.CreateAnimation(1, 5, 0, Recorder({{0, 5, 0, 9}}), 0, false, true);
            }
        },
        0, false, true);
    StepTo(1000);
    ASSERT_NE(inner, 0);
    // The new animation must wait for the next tick, and its handle is known to the caller before
    // its first event comes.
    EXPECT_TRUE(Of(inner, kAnimationStart).empty());
    StepTo(1001);
    EXPECT_EQ(Of(inner, kAnimationEnd).size(), 1u);
}

// The real timer and a nested event loop; the clock moves 16 ms per tick so the sequence of
// values does not depend on the machine's speed.
class TimedEngine : public ::testing::Test {
  protected:
    std::int64_t now = 0;
    // Each reading moves the clock, so a changed "now" also shows that the engine has ticked.
    AnimationEngine engine{AnimationEngine::Options{[this] { return now += 16; }, 1, true, {}}};
};

TEST_F(TimedEngine, WaitReturnsAfterTheEndEvent) {
    std::vector<int> seen;
    bool returned = false;
    AnimationHandle h = engine.CreateAnimation(
        1, 10, 40,
        [&](AnimationHandle handle, int event, int, int value, int, int) {
            EXPECT_FALSE(returned);
            // Values and events go into one list, events as their negated number, so that the
            // order between them can be checked.
            seen.push_back(event == kAnimationValue ? value : -event);
            if (event == kAnimationStart)
                engine.SetAnimationChannel(handle, 0, 17, 255, 0);
        },
        0, true, true);
    returned = true;
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), -kAnimationStart);
    EXPECT_EQ(seen.back(), -kAnimationEnd);
    // The target 0 must come directly before the end event.
    EXPECT_EQ(seen[seen.size() - 2], 0);
    // The animation has freed itself by now, and asking about its handle is still allowed and
    // gives false.
    EXPECT_FALSE(engine.IsRunning(h));
    EXPECT_EQ(engine.AnimationCount(), 0);
}

TEST_F(TimedEngine, WaitReturnsWhenSomeoneElseReleasesTheAnimation) {
    AnimationHandle waited = 0;
    int ends = 0;
    // A shorter animation replaces the waited one while the caller waits, as a slot does.
    engine.CreateAnimation(
        0, 10, 3,
        [&](AnimationHandle, int event, int, int, int, int) {
            if (event == kAnimationEnd)
                engine.ReleaseAnimation(waited);
        },
        0, false, true);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the release did not end the wait, the test would hang until this releases the animation
    // after 5 s. The check that it is still active tells the two apart.
    QObject::connect(&watchdog, &QTimer::timeout, [&] { engine.ReleaseAnimation(waited); });
    watchdog.start(5000);
    AnimationHandle h = engine.CreateAnimation(
        1, 10, 1000,
        [&](AnimationHandle handle, int event, int, int, int, int) {
            // CreateAnimation does not return while it waits, so the handle has to be taken from
            // the start event.
            if (event == kAnimationStart)
                waited = handle;
            ends += event == kAnimationEnd;
        },
        0, true, false);
    EXPECT_EQ(h, waited);
    EXPECT_TRUE(watchdog.isActive()) << "the watchdog had to end the wait";
    // A released animation sends no end event, so a waiting caller must not depend on one for its
    // clean-up.
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(engine.IsRunning(h));
}

TEST_F(TimedEngine, WaitingOnAStoredHandleEndsWithTheAnimation) {
    // An animation without a callback is valid. This one is waited for and kept, and the next is
    // not waited for and frees itself.
    AnimationHandle ended = engine.CreateAnimation(0, 5, 0, {}, 0, true, false);
    AnimationHandle freed = engine.CreateAnimation(0, 5, 0, {}, 0, false, true);
    engine.WaitForAnimation(freed);
    for (AnimationHandle h : {0, ended, freed})
        engine.WaitForAnimation(h);  // all return at once
    int values = 0;
    AnimationHandle h = engine.CreateAnimation(
        1, 5, 10,
        [&](AnimationHandle handle, int event, int, int, int, int) {
            if (event == kAnimationStart)
                engine.SetAnimationChannel(handle, 0, 11, 0, 50);
            values += event == kAnimationValue;
        },
        0, false, false);
    // Waiting later on a stored handle has the same effect as asking for the wait at creation: the
    // animation has stopped when the call returns.
    engine.WaitForAnimation(h);
    EXPECT_FALSE(engine.IsRunning(h));
    EXPECT_GT(values, 0);
}

TEST_F(TimedEngine, AWaitInsideACallbackStillRuns) {
    // An end event's handler starts another animation and waits for it.
    std::vector<int> innerValues;
    bool innerReturned = false;
    engine.CreateAnimation(
        0, 5, 2,
        [&](AnimationHandle, int event, int, int, int, int) {
            if (event != kAnimationEnd)
                return;
            // This wait runs inside the callback of an animation that is itself being waited for,
            // so the engine must go on ticking while one of its callbacks has not returned.
            engine.CreateAnimation(
                1, 5, 10,
                [&](AnimationHandle h, int e, int, int value, int, int) {
                    if (e == kAnimationStart)
                        engine.SetAnimationChannel(h, 0, 11, 0, 30);
                    if (e == kAnimationValue)
                        innerValues.push_back(value);
                },
                0, true, true);
            innerReturned = true;
        },
        0, true, true);
    EXPECT_TRUE(innerReturned);
    ASSERT_FALSE(innerValues.empty());
    EXPECT_EQ(innerValues.back(), 30);
    // Strictly greater also means that the same value is not sent twice in a row.
    for (std::size_t i = 1; i < innerValues.size(); ++i)
        EXPECT_GT(innerValues[i], innerValues[i - 1]) << "values never step back";
}

TEST_F(TimedEngine, TimerStopsWhenNothingRuns) {
    engine.CreateAnimation(1, 5, 2, {}, 0, true, true);
    EXPECT_EQ(engine.AnimationCount(), 0);
    // The clock advances whenever it is read, so 30 ms of event loop without a change mean that
    // the engine did not tick.
    const std::int64_t before = now;
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(now, before) << "no ticks while idle";
}

TEST(AnimationCurves, EveryCurveNumberHasItsOwnShape) {
    // Each table entry must be found by its number and reach exactly 1.0 at full progress, which
    // is what lets a channel end on its target.
    for (const CurveShape& shape : kCurveShapes) {
        EXPECT_EQ(CurveForNumber(shape.number).type(), shape.type);
        EXPECT_DOUBLE_EQ(CurveForNumber(shape.number).valueForProgress(1.0), 1.0);
    }
    // Number 0 gives the linear curve, and a frame length of 0 gives 16 ms while 5 is kept as it
    // is.
    EXPECT_EQ(CurveForNumber(0).type(), QEasingCurve::Linear);
    EXPECT_EQ(FrameMilliseconds(0), 16);
    EXPECT_EQ(FrameMilliseconds(5), 5);
}

}  // namespace
}  // namespace tessarin
