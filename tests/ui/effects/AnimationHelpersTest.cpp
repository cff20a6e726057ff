/*
 * Checks how AnimationHelpers moves, fades and filters controls and shows or hides a whole window,
 * and above all what happens when one animation meets another. A helper call starts an animation
 * in an engine and records its handle in an AnimationState, by slot for controls and in a single
 * field for the window effect, so that a later call can find and stop its predecessor. Tests of
 * end results mostly pass wait and let the event loop run, while tests of midway states call
 * StepTo. An animation counts its time from the first tick after the call, so a stepped test needs
 * one tick to start it before any tick that measures progress.
 */
#include "ui/effects/AnimationHelpers.h"

#include "widgets/ControlKinds.h"
#include "widgets/UiWindow.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessarin {
namespace {

// A window with two panels and a filter layer, the engine on the real timer with a clock that
// moves 16 ms per tick, and a second, hand-stepped engine for stopping animations midway.
class AnimationHelpersTest : public ::testing::Test {
  protected:
    AnimationHelpersTest() {
        window->resize(400, 300);
        window->move(100, 120);
        auto* a = new PanelEx("PanelA", window.get());
        auto* b = new PanelEx("PanelB", window.get());
        auto* layer = new FilterEx("Layer", window.get());
        // All three controls start at left 10, top 20, so the expected positions below count from
        // there: a move to 410 covers 400 pixels and is at 210 halfway.
        for (ControlWidget* control :
             {static_cast<ControlWidget*>(a), static_cast<ControlWidget*>(b),
              static_cast<ControlWidget*>(layer)}) {
            control->setGeometry(10, 20, 50, 40);
            window->AddControl(control);
        }
        // The filter tests need a layer that starts hidden, to see whether a fade in shows it.
        layer->setHidden(true);
        // The first value scales frame counts. 1 leaves them as the tests give them; another test
        // sets 0 to make the scaled animations end at once.
        state.AnimationDefaults = {1.0f, 11};
        steppedState.AnimationDefaults = {1.0f, 11};
    }

    // Looks the control up through the window, so it must not be called once a test has destroyed
    // the window.
    ControlRef Ref(const char* name) const { return ControlRef(window.get(), name); }
    int Get(const char* name, const char* property) const { return Ref(name).GetNumber(property); }

    // Steps the hand-driven engine through the given times.
    void StepTo(std::int64_t time) {
        // The time is absolute, not a step, and must be set before Tick because the engine reads
        // it through its clock function. Calls within a test go forward in time.
        now = time;
        stepped.Tick();
    }

    // Runs the real event loop for a while (animations started without wait).
    static void RunFor(int ms) {
        // The timer ends the nested loop, and until then engine ticks and other events are handled
        // as in a running program.
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    std::unique_ptr<UiWindow> window = std::make_unique<UiWindow>("Test");

    // Declared before the engine whose clock function changes it, so it outlives that engine.
    std::int64_t ticks = 0;
    // Every reading of this clock adds 16 ms whatever the real time is, so a 200 ms animation is
    // over after about 13 readings even on a slow machine.
    AnimationEngine engine{AnimationEngine::Options{[this] { return ticks += 16; }, 1, true, {}}};
    AnimationState state;
    // Declared after the engine and the state, so it is destroyed before them: the helpers release
    // their animations on destruction and still need both.
    AnimationHelpers helpers{engine, state};

    std::int64_t now = 0;
    AnimationEngine stepped{AnimationEngine::Options{[this] { return now; }, 16, false, {}}};
    AnimationState steppedState;
    AnimationHelpers steppedHelpers{stepped, steppedState};
};

// Coordinates are optional and independent: one that is left out keeps its present value, and 0 or
// a negative number is a target like any other.
TEST_F(AnimationHelpersTest, MoveWithWaitReturnsAtTheTarget) {
    helpers.AnimateMove(Ref("PanelA"), {.x = 300, .y = -40, .slot = 1, .wait = true, .frames = 50});
    EXPECT_EQ(Get("PanelA", "Left"), 300);
    EXPECT_EQ(Get("PanelA", "Top"), -40);
    helpers.AnimateMove(Ref("PanelA"), {.x = 0, .wait = true});  // x 0 given moves to 0
    EXPECT_EQ(Get("PanelA", "Left"), 0);
    EXPECT_EQ(Get("PanelA", "Top"), -40);
    helpers.AnimateMove(Ref("PanelA"), {.y = 7, .wait = true});
    EXPECT_EQ(Get("PanelA", "Left"), 0);
    EXPECT_EQ(Get("PanelA", "Top"), 7);
}

TEST_F(AnimationHelpersTest, SecondMoveInASlotStartsWhereTheFirstStands) {
    steppedHelpers.AnimateMove(Ref("PanelA"), {.x = 410, .slot = 3, .frames = 40});  // 200 ms
    StepTo(0);
    StepTo(100);
    // Only bounds are checked here, since the exact value depends on the curve in use.
    const int midway = Get("PanelA", "Left");
    EXPECT_GT(midway, 10);
    EXPECT_LT(midway, 410);
    steppedHelpers.AnimateMove(Ref("PanelA"), {.x = -90, .curve = 5, .slot = 3, .frames = 40});
    // This is the second move's first tick, so its 200 ms run from 150 to 350, not from the call
    // at 100.
    StepTo(150);  // the first would have moved on; the second only starts
    EXPECT_EQ(Get("PanelA", "Left"), midway);
    StepTo(250);  // half of the second, linear
    // The middle between the start and -90: with midway at 300 this is (300 - 90) / 2 = 105.
    EXPECT_EQ(Get("PanelA", "Left"), std::lround((midway - 90) / 2.0));
    StepTo(350);
    EXPECT_EQ(Get("PanelA", "Left"), -90);
    EXPECT_EQ(stepped.AnimationCount(), 1) << "the first was freed, the second ended";
}

TEST_F(AnimationHelpersTest, MoveAndAlphaInOneSlotReplaceEachOther) {
    // A fade stops a move in the same slot where it stands, and the reverse.
    steppedHelpers.AnimateMove(Ref("PanelA"), {.x = 410, .slot = 2, .frames = 40});
    StepTo(0);
    StepTo(100);
    const int left = Get("PanelA", "Left");
    steppedHelpers.AnimateAlpha(Ref("PanelB"), 0, 2);
    // First tick of the fade, so its 480 ms end exactly at 600.
    StepTo(120);
    StepTo(600);  // 30 frames x 16 ms
    EXPECT_EQ(Get("PanelA", "Left"), left);
    EXPECT_EQ(Get("PanelB", "Alpha"), 0);

    steppedHelpers.AnimateAlpha(Ref("PanelB"), 255, 2);
    // The fade back starts here. At 900 it has run 200 of its 480 ms and must be somewhere between
    // the two ends.
    StepTo(700);
    StepTo(900);
    const int alpha = Get("PanelB", "Alpha");
    EXPECT_GT(alpha, 0);
    EXPECT_LT(alpha, 255);
    steppedHelpers.AnimateMove(Ref("PanelA"), {.x = 0, .slot = 2, .frames = 40});
    // The move runs from 910 to 1110, so the tick at 1200 is past its end, while the stopped fade
    // must not have changed since 900.
    StepTo(910);
    StepTo(1200);
    EXPECT_EQ(Get("PanelB", "Alpha"), alpha);
    EXPECT_EQ(Get("PanelA", "Left"), 0);
}

// Moves, extended fades and filters keep separate handles for the same slot number, so all three
// run side by side. The curve entry is shared, and the last call to write it wins for each
// animation that has not started yet.
TEST_F(AnimationHelpersTest, OtherFamiliesInTheSameSlotStopNothingButRewriteTheCurve) {
    steppedHelpers.AnimateMove(Ref("PanelA"), {.x = 410, .curve = 11, .slot = 5, .frames = 40});
    steppedHelpers.AnimateAlphaEx(Ref("PanelB"), {.curve = 5, .slot = 5, .frames = 20});
    steppedHelpers.AnimateFilter(Ref("Layer"), 1, {.curve = 5, .slot = 5, .frames = 20});
    EXPECT_EQ(steppedState.SlotCurve[5], 5);
    StepTo(0);    // the move starts now and reads curve 5: linear
    StepTo(100);  // half of the move
    // Linear from 10 to 410, half done: 10 + 400 / 2 = 210. A curve read at the call instead of at
    // the first tick would still be 11.
    EXPECT_EQ(Get("PanelA", "Left"), 210);
    StepTo(300);
    EXPECT_EQ(Get("PanelA", "Left"), 410);
    EXPECT_EQ(Get("PanelB", "Alpha"), 0) << "without alpha the second fade goes to 0";
    EXPECT_EQ(Get("Layer", "EffectAmount"), 100);
}

TEST_F(AnimationHelpersTest, MoveWithNeitherCoordinateOnlyStopsTheSlot) {
    steppedHelpers.AnimateMove(Ref("PanelA"), {.x = 410, .slot = 6, .frames = 40});
    StepTo(0);
    StepTo(100);
    const int left = Get("PanelA", "Left");
    // Kept to show that stopping frees the animation but does not clear the slot, so a handle in
    // the state does not prove that an animation exists.
    const AnimationHandle released = steppedState.SlotAnimation[6];
    steppedHelpers.AnimateMove(Ref("PanelA"), {.slot = 6});
    EXPECT_EQ(steppedState.SlotAnimation[6], released) << "the slot keeps the released handle";
    EXPECT_EQ(stepped.AnimationCount(), 0);
    StepTo(400);
    EXPECT_EQ(Get("PanelA", "Left"), left);
}

TEST_F(AnimationHelpersTest, FilterShowsAndHidesItsLayer) {
    struct Case {
        const char* name;
        bool visibleBefore;
        int amountBefore;
        int direction;
        bool flag;
        int amountAfter;
        bool visibleAfter;
    };
    // Direction 0 drives the amount to 0 and direction 1 to 100. The flag decides only whether
    // visibility follows.
    const Case cases[] = {
        {"fade out with the flag hides the layer", true, 100, 0, true, 0, false},
        {"fade out with the flag keeps a hidden layer hidden", false, 100, 0, true, 0, false},
        {"fade in with the flag shows the layer", false, 0, 1, true, 100, true},
        {"fade in without the flag leaves it hidden", false, 0, 1, false, 100, false},
        {"fade out without the flag leaves it shown", true, 60, 0, false, 0, true},
        {"another direction drives nothing", true, 40, 2, true, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one layer, so each sets both values first rather than inherit what the
        // row before left.
        Ref("Layer").SetNumber("Visible", c.visibleBefore ? 1 : 0);
        Ref("Layer").SetNumber("EffectAmount", c.amountBefore);
        helpers.AnimateFilter(Ref("Layer"), c.direction,
                              {.wait = true, .frames = 20, .toggleVisible = c.flag});
        EXPECT_EQ(Get("Layer", "EffectAmount"), c.amountAfter);
        EXPECT_EQ(Get("Layer", "Visible"), c.visibleAfter ? 1 : 0);
        EXPECT_EQ(engine.AnimationCount(), 0) << "a filter releases itself at its end";
    }
}

TEST_F(AnimationHelpersTest, FilterShowsItsLayerAtTheStartOfAFadeIn) {
    // The flag is not given, yet the layer becomes visible: it is on by default. Nothing changes
    // at the call itself, only at the first tick.
    steppedHelpers.AnimateFilter(Ref("Layer"), 1, {.frames = 20});
    EXPECT_EQ(Get("Layer", "Visible"), 0);
    StepTo(0);
    EXPECT_EQ(Get("Layer", "Visible"), 1);
    EXPECT_EQ(Get("Layer", "EffectAmount"), 0);
}

TEST_F(AnimationHelpersTest, FrameFactorZeroJumpsToTheTargetsAtOnce) {
    // A factor of 0 turns the 50, 100 and 60 frames below into 0, so the first tick is also the
    // last.
    steppedState.AnimationDefaults = {0.0f, 0};
    steppedHelpers.AnimateMove(Ref("PanelA"), {.x = 77, .y = 88, .slot = 1, .frames = 50});
    steppedHelpers.AnimateAlphaEx(Ref("PanelB"), {.alpha = 30, .slot = 20, .frames = 100});
    steppedHelpers.AnimateFilter(Ref("Layer"), 1, {.frames = 60});
    StepTo(0);  // one tick at the same instant: 0 frames each
    EXPECT_EQ(Get("PanelA", "Left"), 77);
    EXPECT_EQ(Get("PanelA", "Top"), 88);
    EXPECT_EQ(Get("PanelB", "Alpha"), 30);
    EXPECT_EQ(Get("Layer", "EffectAmount"), 100);
    EXPECT_EQ(Get("Layer", "Visible"), 1);
    EXPECT_FALSE(stepped.IsRunning(steppedState.SlotAnimation[1]));
    // The unscaled fade still takes its 30 frames.
    steppedHelpers.AnimateAlpha(Ref("PanelA"), 0, 1);
    // The fade starts at 10 and has run 10 of its 480 ms at 20. Had the factor applied, the alpha
    // would already be 0.
    StepTo(10);
    StepTo(20);
    EXPECT_NE(Get("PanelA", "Alpha"), 0);
}

TEST_F(AnimationHelpersTest, HideThenShowLeavesTheWindow50PixelsLower) {
    const WindowRef win(window.get());
    const NativeWindowHandle handle = GetNativeWindowHandle(win);
    window->show();
    const int top = win.GetNumber("Top");
    // Mode 1 hides and mode 0 shows; the last argument waits for the end.
    helpers.PlayWindowEffect(win, 1, 0, true);
    EXPECT_EQ(win.GetNumber("Visible"), 0);
    EXPECT_EQ(win.GetNumber("Top"), top + 50);
    EXPECT_EQ(GetWindowOpacity(handle), 0);
    EXPECT_EQ(state.EffectWindowHandle, handle);

    // Showing ends at the position the window has when called, and hiding does not put it back.
    // From top 120, the hide ends at 170, and the show then rises from 220 to 170.
    helpers.PlayWindowEffect(win, 0, 0, true);
    EXPECT_EQ(win.GetNumber("Visible"), 1);
    EXPECT_EQ(win.GetNumber("Top"), top + 50);
    EXPECT_EQ(GetWindowOpacity(handle), 255);

    helpers.PlayWindowEffect(win, 2, 0, true);  // fades out in place
    EXPECT_EQ(win.GetNumber("Visible"), 0);
    EXPECT_EQ(win.GetNumber("Top"), top + 50);
    EXPECT_EQ(GetWindowOpacity(handle), 0);
    EXPECT_EQ(engine.AnimationCount(), 0);
}

TEST_F(AnimationHelpersTest, ShowStartsTransparentAndBelow) {
    const WindowRef win(window.get());
    const int top = win.GetNumber("Top");
    steppedHelpers.PlayWindowEffect(win, 0);
    // The window becomes visible on the same tick that makes it fully transparent, so it never
    // appears opaque before the fade.
    StepTo(0);
    EXPECT_EQ(win.GetNumber("Visible"), 1);
    EXPECT_EQ(GetWindowOpacity(GetNativeWindowHandle(win)), 0);
    StepTo(200);  // midway of 40 frames x 10 ms
    EXPECT_GT(win.GetNumber("Top"), top);
    EXPECT_LT(win.GetNumber("Top"), top + 50);
    StepTo(400);
    EXPECT_EQ(win.GetNumber("Top"), top);
    EXPECT_EQ(GetWindowOpacity(GetNativeWindowHandle(win)), 255);
}

TEST_F(AnimationHelpersTest, ZoomInAndOutEndOnTheirGeometry) {
    const WindowRef win(window.get());
    window->show();
    const QRect before = window->geometry();
    // Kind 1 zooms: hiding takes 60 pixels off each side, so 400 x 300 ends as 280 x 180, moved 60
    // right and down.
    helpers.PlayWindowEffect(win, 1, 1, true);
    EXPECT_EQ(win.GetNumber("Visible"), 0);
    EXPECT_EQ(win.GetNumber("Left"), before.x() + 60);
    EXPECT_EQ(win.GetNumber("Width"), before.width() - 120);
    EXPECT_EQ(win.GetNumber("Height"), before.height() - 120);
    // The show grows to the geometry it finds, here the shrunken one, and does not restore the
    // size from before the hide.
    helpers.PlayWindowEffect(win, 0, 1, true);
    EXPECT_EQ(win.GetNumber("Visible"), 1);
    EXPECT_EQ(win.GetNumber("Left"), before.x() + 60);
    EXPECT_EQ(win.GetNumber("Top"), before.y() + 60);
    EXPECT_EQ(win.GetNumber("Width"), before.width() - 120);
    EXPECT_EQ(GetWindowOpacity(GetNativeWindowHandle(win)), 255);
}

TEST_F(AnimationHelpersTest, AnUnknownModeStopsTheRunningEffectAndStartsNothing) {
    const WindowRef win(window.get());
    window->show();
    const int top = win.GetNumber("Top");
    steppedHelpers.PlayWindowEffect(win, 1);
    StepTo(0);
    StepTo(200);
    const int midway = win.GetNumber("Top");
    EXPECT_GT(midway, top);
    const AnimationHandle released = steppedState.WindowAnimation;
    // The first pass stops the running hide. The second meets a handle that is already released,
    // with a kind that is unknown as well, and must change nothing.
    for (int kind : {0, 7})
        steppedHelpers.PlayWindowEffect(win, 3, kind);
    EXPECT_EQ(steppedState.WindowAnimation, released);
    EXPECT_EQ(stepped.AnimationCount(), 0);
    StepTo(600);
    EXPECT_EQ(win.GetNumber("Top"), midway);
    // A hide makes the window invisible only at its end, so one stopped midway leaves it visible.
    EXPECT_EQ(win.GetNumber("Visible"), 1);
}

TEST_F(AnimationHelpersTest, StopAllAnimationsStopsMovesAndFiltersOnly) {
    steppedHelpers.StopAllAnimations();  // nothing started: nothing to do
    EXPECT_EQ(stepped.AnimationCount(), 0);

    const WindowRef win(window.get());
    // Slot 60 is the last valid one, so this also checks that stopping covers the whole table.
    steppedHelpers.AnimateMove(Ref("PanelA"), {.x = 410, .slot = 60, .frames = 40});
    steppedHelpers.AnimateFilter(Ref("Layer"), 1, {.slot = 1, .frames = 40});
    steppedHelpers.AnimateAlphaEx(Ref("PanelB"), {.alpha = 0, .slot = 1, .frames = 40});
    steppedHelpers.PlayWindowEffect(win, 0);
    StepTo(0);
    StepTo(100);
    const int left = Get("PanelA", "Left");
    const int amount = Get("Layer", "EffectAmount");
    steppedHelpers.StopAllAnimations();
    EXPECT_EQ(stepped.AnimationCount(), 2) << "the second fade and the window effect go on";
    // Late enough for the fade and the 400 ms window effect to finish, and for the stopped two to
    // show any further change.
    StepTo(1000);
    EXPECT_EQ(Get("PanelA", "Left"), left);
    EXPECT_EQ(Get("Layer", "EffectAmount"), amount);
    EXPECT_EQ(Get("PanelB", "Alpha"), 0);
    EXPECT_EQ(GetWindowOpacity(GetNativeWindowHandle(win)), 255);
}

TEST_F(AnimationHelpersTest, AWaitingCallReturnsWhenItsSlotIsTakenOver) {
    // While the caller waits on a long move, a handler starts another one in the slot.
    QTimer::singleShot(
        5, [this] { helpers.AnimateMove(Ref("PanelA"), {.x = -5, .slot = 4, .frames = 2}); });
    // At 5 ms a frame this move lasts 100 seconds of engine time, so it is still running when the
    // timer fires. Freeing it must end the wait, or the call would go on for thousands of ticks.
    helpers.AnimateMove(Ref("PanelA"), {.x = 400, .slot = 4, .wait = true, .frames = 20000});
    // The slot now holds the handle of the second move, which may still be running when the first
    // call returns.
    engine.WaitForAnimation(state.SlotAnimation[4]);
    EXPECT_EQ(Get("PanelA", "Left"), -5);
    EXPECT_EQ(engine.AnimationCount(), 1) << "only the ended second move is kept";
}

TEST_F(AnimationHelpersTest, AnimationOfAnUnloadedWindowGoesQuiet) {
    helpers.AnimateMove(Ref("PanelA"), {.x = 400, .slot = 1, .frames = 40});
    helpers.PlayWindowEffect(WindowRef(window.get()), 0);
    RunFor(20);
    // Destroys the controls and the window while both animations are under way. The waits below
    // must still return, or the test would hang.
    window.reset();
    engine.WaitForAnimation(state.SlotAnimation[1]);
    engine.WaitForAnimation(state.WindowAnimation);
    // An ended move stays in the engine until its slot is used again, while a window effect frees
    // itself, which leaves one.
    EXPECT_EQ(engine.AnimationCount(), 1) << "the move ended without its control";
}

TEST_F(AnimationHelpersTest, HelpersGoneLeaveNoAnimationBehind) {
    // Works on the same engine and state as the fixture's stepped helpers, but can be destroyed
    // before the test ends.
    auto own = std::make_unique<AnimationHelpers>(stepped, steppedState);
    own->AnimateMove(Ref("PanelA"), {.x = 300, .slot = 2, .frames = 40});
    own->AnimateAlphaEx(Ref("PanelB"), {.slot = 20, .frames = 40});
    own->AnimateFilter(Ref("Layer"), 1, {.slot = 3});
    own->PlayWindowEffect(WindowRef(window.get()), 0);
    EXPECT_EQ(stepped.AnimationCount(), 4);
    own.reset();
    EXPECT_EQ(stepped.AnimationCount(), 0);
    StepTo(0);  // nothing is left to call into the freed helpers
    StepTo(500);
    // No tick came before the helpers were destroyed, so the panel still stands at its starting
    // position.
    EXPECT_EQ(Get("PanelA", "Left"), 10);
}

using AnimationHelpersDeathTest = AnimationHelpersTest;

// The values 0 and 61 lie just outside the range on either side, and each of the four control
// helpers is tried once. Google Test runs suites whose names end in DeathTest before the others.
TEST_F(AnimationHelpersDeathTest, ASlotOutsideTheTablesStopsTheProgram) {
    // This style starts the test program afresh for each check instead of only forking it, which
    // matters because Qt may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(helpers.AnimateMove(Ref("PanelA"), {.x = 1, .slot = 0}), "slot 0 outside 1..60");
    EXPECT_DEATH(helpers.AnimateAlpha(Ref("PanelA"), 1, 61), "slot 61 outside 1..60");
    EXPECT_DEATH(helpers.AnimateFilter(Ref("Layer"), 1, {.slot = -1}), "outside 1..60");
    EXPECT_DEATH(helpers.AnimateAlphaEx(Ref("PanelB"), {.slot = 100}), "outside 1..60");
}

}  // namespace
}  // namespace tessarin
