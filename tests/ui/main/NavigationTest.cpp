// The page strip, the left pane, the highlight bar, the Back tab and the hovers.

#include <QTest>
#include <QWindow>

#include <array>
#include <functional>
#include <vector>

#include "tests/support/QtTestSupport.h"
#include "tests/ui/main/MainWindowFixture.h"

namespace tessarin::testing {
namespace {

// What the navigation moves: where it all stands once its animations have ended.
struct Scene {
    // Page 0 is the profile page; 1 to 3 are the menu's pages.
    int page;
    int previous;
    // The strip moves 600 for each page: 32 - 600 * page gives 32, -568, -1168 and -1768 for pages
    // 0 to 3.
    int stripTop;
    // Menu items stand 36 apart: 164 + 36 * page gives 200, 236 and 272 for pages 1 to 3. On page
    // 0 the bar keeps the place it had.
    int barTop;
    // 230 on a menu page, 0 on the profile page.
    int barAlpha;
    // 0 when the pane is in view, -182 when the profile page has pushed it out.
    int paneLeft;
    // -60 when the tab is out of view and 0 when it is in. Leaving page 0 through a menu item
    // keeps it at 0; leaving through Back returns it to -60.
    int backTabLeft;
    // 255 from creation and on the profile page; 0 once that page has been left.
    int profileAlpha;
};

class NavigationTest : public MainWindowFixture {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use main and the
    // controls without checking the load again.
    void SetUp() override { ASSERT_TRUE(Load()); }

    // Reads live values, so it describes a resting place only after WaitSettled. The values follow
    // the order of Scene's members; as they are all int, a swapped pair would still compile.
    Scene Now() const {
        return {main->CurrentPage(),
                main->PreviousPage(),
                Get("PanelEX_Page", "Top"),
                Get("PanelEX_Left_Item_Cover", "Top"),
                Get("PanelEX_Left_Item_Cover", "Alpha"),
                Get("PanelEX_Left", "Left"),
                Get("PanelEX_Left_Back", "Left"),
                Get("BrowserEX_Profile", "Alpha")};
    }

    // Every animation handle of the slot tables, to tell which slots a step started anew.
    std::vector<AnimationHandle> Handles() const {
        // Three handles per slot, slot 1 first: the entry at index i belongs to slot i / 3 + 1,
        // and slot s begins at index 3 * (s - 1). The window effect's handle is left out.
        std::vector<AnimationHandle> handles;
        for (int slot = 1; slot <= kAnimationSlots; ++slot) {
            handles.push_back(animationState.SlotAnimation[slot]);
            handles.push_back(animationState.FilterAnimation[slot]);
            handles.push_back(animationState.AlphaExAnimation[slot]);
        }
        return handles;
    }
};

// EXPECT per member, so one run reports every value that differs, by name.
void ExpectScene(const Scene& seen, const Scene& expected) {
    EXPECT_EQ(seen.page, expected.page);
    EXPECT_EQ(seen.previous, expected.previous);
    EXPECT_EQ(seen.stripTop, expected.stripTop);
    EXPECT_EQ(seen.barTop, expected.barTop);
    EXPECT_EQ(seen.barAlpha, expected.barAlpha);
    EXPECT_EQ(seen.paneLeft, expected.paneLeft);
    EXPECT_EQ(seen.backTabLeft, expected.backTabLeft);
    EXPECT_EQ(seen.profileAlpha, expected.profileAlpha);
}

TEST_F(NavigationTest, PagesAndTheirAnimationsTable) {
    enum Step { Face, Name, Item1, Item2, Item3, Back };
    // Indexed by Step, so the entries must keep the order of the enumerators.
    const std::function<void()> steps[] = {
        [this] { main->SwitchPage(0); },  // what the avatar's click does
        [this] { Control("TabEX_Profile_Name").Resolve()->Raise("Click", 0); },
        [this] { Control("PanelEX_Left_Item_1").Resolve()->Raise("Click", 0); },
        [this] { Control("PanelEX_Left_Item_2").Resolve()->Raise("Click", 0); },
        [this] { Control("PanelEX_Left_Item_3").Resolve()->Raise("Click", 0); },
        [this] { Control("ButtonEX_Back").Resolve()->Raise("Click", 0); },
    };
    // Each row starts from the window as its creation leaves it (page 1) and runs its steps;
    // the scene is what stands after the last one.
    const struct Case {
        // In the "Back after 0 to 0" row, Face gives page 0 with 1 before it, Name gives page 0
        // with 0 before it, and Back, finding 0 as the previous page, goes to 1. In "Back goes to
        // the page before", Item3 and Face leave 3 as the previous page, so Back returns to 3.
        const char* name;
        std::vector<Step> steps;
        Scene scene;
    } cases[] = {
        {"1 to 2 moves the bar and the strip only", {Item2}, {2, 1, -1168, 236, 230, 0, -60, 255}},
        {"2 to 3", {Item2, Item3}, {3, 2, -1768, 272, 230, 0, -60, 255}},
        {"1 to the profile page", {Face}, {0, 1, 32, 200, 0, -182, 0, 255}},
        {"0 to 0 changes only the previous page", {Face, Name}, {0, 0, 32, 200, 0, -182, 0, 255}},
        {"Back after 0 to 0 goes to 1", {Face, Name, Back}, {1, 0, -568, 200, 230, 0, -60, 0}},
        {"Back goes to the page before", {Item3, Face, Back}, {3, 0, -1768, 272, 230, 0, -60, 0}},
        {"0 to 3 takes the bar straight to item 3",
         {Face, Item3},
         {3, 0, -1768, 272, 230, 0, 0, 0}},
        {"3 to 1", {Item3, Item1}, {1, 3, -568, 200, 230, 0, -60, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load());
        for (Step step : c.steps) {
            steps[step]();
            // Each step begins from rest, so no row depends on how a half-finished animation is
            // taken over.
            ASSERT_TRUE(WaitSettled());
        }
        ExpectScene(Now(), c.scene);
        // The unload and the deferred deletions clear away this row's controls, so the next row's
        // Load starts again from page 1.
        windows.UnloadWindow(kMainWindowName);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(NavigationTest, SwitchesAmongTheMenuPagesLeaveThePaneAndTheProfilePageAlone) {
    // The handles are compared without waiting for the animations: a changed handle shows that a
    // slot was started, however far its animation has come.
    const std::vector<AnimationHandle> before = Handles();
    main->SwitchPage(2);
    main->SwitchPage(3);
    const std::vector<AnimationHandle> after = Handles();
    // The slots that changed: the strip's (4) and the bar's move (5), nothing else.
    std::vector<int> started;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Index 9 gives slot 4 and index 12 gives slot 5. A slot with two changed handles would be
        // listed twice, so the expected {4, 5} also means one handle in each.
        if (before[i] != after[i])
            started.push_back(static_cast<int>(i / 3) + 1);
    }
    EXPECT_EQ(started, (std::vector<int>{4, 5}));
    // The targets belong to the second switch, to page 3: 164 + 36 * 3 = 272 for the bar and 32 -
    // 600 * 3 = -1768 for the strip.
    EXPECT_EQ(animationState.SlotMoveTarget[5].Y, 272);
    EXPECT_EQ(animationState.SlotCurve[5], 11);
    EXPECT_EQ(animationState.SlotMoveTarget[4].Y, -1768);
}

TEST_F(NavigationTest, ShowingTheProfilePageAgainStartsNothing) {
    main->SwitchPage(0);
    ASSERT_TRUE(WaitSettled());
    const std::vector<AnimationHandle> before = Handles();
    // Kept apart because this is the one handle that must change.
    const AnimationHandle strip = animationState.SlotAnimation[4];
    main->SwitchPage(0);
    // Only the strip's move runs again, to where it stands.
    std::vector<AnimationHandle> after = Handles();
    EXPECT_NE(animationState.SlotAnimation[4], strip);
    // Index 9 is the first handle of slot 4, the strip's. Putting its old value back lets one
    // comparison cover all the others.
    after[3 * 3] = before[3 * 3];
    EXPECT_EQ(after, before);
    // The page being left is recorded even when it is the page being shown, so the 1 from before
    // the first switch is gone.
    EXPECT_EQ(main->PreviousPage(), 0);
}

// The rows share one window and run in order, so a row that leaves a control undoes the row that
// entered it. Moving or removing an entering row would leave its partner testing a control that
// was never highlighted.
TEST_F(NavigationTest, HoversTable) {
    const struct Case {
        const char* control;
        // Passed on as the Hover event's argument: 1 when the mouse comes in, 0 when it goes.
        int entered;
        // Runs after the animations have settled, so it sees final values.
        std::function<void()> check;
    } cases[] = {
        {"PanelEX_Left_Item_1", 1,
         [this] {
             EXPECT_EQ(Get("PanelEX_Left_Item_1", "Alpha"), 160);
             // Item n is animated in slot 10 + n, a slot of its own, so one item's fade need not
             // cut off another's.
             EXPECT_EQ(animationState.SlotControl[11].Name(), "PanelEX_Left_Item_1");
         }},
        {"PanelEX_Left_Item_1", 0, [this] { EXPECT_EQ(Get("PanelEX_Left_Item_1", "Alpha"), 0); }},
        {"PanelEX_Left_Item_2", 1,
         [this] {
             EXPECT_EQ(Get("PanelEX_Left_Item_2", "Alpha"), 160);
             EXPECT_EQ(animationState.SlotControl[12].Name(), "PanelEX_Left_Item_2");
         }},
        {"PanelEX_Left_Item_3", 1,
         [this] {
             EXPECT_EQ(Get("PanelEX_Left_Item_3", "Alpha"), 160);
             EXPECT_EQ(animationState.SlotControl[13].Name(), "PanelEX_Left_Item_3");
         }},
        {"PanelEX_Left_Item_3", 0, [this] { EXPECT_EQ(Get("PanelEX_Left_Item_3", "Alpha"), 0); }},
        {"TabEX_Profile_Name", 1,
         [this] {
             // Get returns a signed int, and an opaque colour has its top bit set, so it comes
             // back negative; the cast allows comparison with the unsigned constant.
             EXPECT_EQ(static_cast<std::uint32_t>(Get("TabEX_Profile_Name", "TextColour")),
                       0xff1c89ffu);
         }},
        {"TabEX_Profile_Name", 0,
         [this] {
             EXPECT_EQ(static_cast<std::uint32_t>(Get("TabEX_Profile_Name", "TextColour")),
                       0xfff8f9fau);
         }},
        {"ButtonEX_Back", 1,
         [this] {
             EXPECT_EQ(Control("ButtonEX_Back").GetText("Caption"), "Back");
             EXPECT_EQ(Get("ButtonEX_Back", "Width"), 60);
             EXPECT_EQ(Get("ButtonEX_Back", "Left"), -4);
         }},
        {"ButtonEX_Back", 0,
         [this] {
             EXPECT_EQ(Control("ButtonEX_Back").GetText("Caption"), "");
             EXPECT_EQ(Get("ButtonEX_Back", "Width"), 10);
             EXPECT_EQ(Get("ButtonEX_Back", "Left"), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + (c.entered ? " entered" : " left"));
        Control(c.control).Resolve()->Raise("Hover", c.entered);
        ASSERT_TRUE(WaitSettled());
        c.check();
    }
}

TEST_F(NavigationTest, TheMenuItemsLabelsPassTheMouseToTheirItems) {
    // Real mouse events go through the window's handle, so the window has to be shown first; Raise
    // would bypass the choice of the control under the mouse, which is what is tested here.
    Show();
    QWindow* handle = Window()->windowHandle();
    auto* label = Widget<ControlWidget>("TabEX_Left_3");
    auto* item = Widget<ControlWidget>("PanelEX_Left_Item_3");
    const QPoint onItem = item->mapTo(Window(), QPoint(4, 18));
    const QPoint onLabel = label->mapTo(Window(), label->rect().center());
    // Begins away from the item, so the next move is an entry.
    QTest::mouseMove(handle, QPoint(600, 16));
    QTest::mouseMove(handle, onItem);
    ASSERT_TRUE(WaitUntil([&] { return Get("PanelEX_Left_Item_3", "Alpha") == 160; }));
    // Onto the label: the item keeps the mouse, so it stays highlighted.
    QTest::mouseMove(handle, onLabel);
    // Had the label taken the mouse, the item would fade back to 0. Waiting lets such a fade end
    // before the alpha is read.
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Get("PanelEX_Left_Item_3", "Alpha"), 160);
    // A click on the label switches the page as one on the item does.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, onLabel);
    EXPECT_TRUE(WaitUntil([this] { return main->CurrentPage() == 3; }));
}

}  // namespace
}  // namespace tessarin::testing
