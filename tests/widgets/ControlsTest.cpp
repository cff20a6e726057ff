// The controls of the test window: properties, click routing, events and what they draw.

#include "TestWindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace tessarin {
namespace {

// The opaque colour at the bottom of the window. Expected colours are worked out from here
// upwards, by blending the translucent fills over it in the order they are stacked.
const QColor kBackground(0x21, 0x21, 0x21);

using ControlsTest = TestWindowFixture;

// No setter runs in this test, so the values read are the ones that loading the window left
// behind.
TEST_F(ControlsTest, StoredStateComesFromTheDescription) {
    EXPECT_EQ(createdRuns_, 1);
    EXPECT_EQ(Ref("FilterEX_Dim").GetNumber("Visible"), 0);
    EXPECT_EQ(Ref("FilterEX_Dim").GetNumber("EffectAmount"), 100);
    EXPECT_EQ(Ref("PanelEX_Faded").GetNumber("Alpha"), 128);
    EXPECT_EQ(Ref("EditEX_Password").GetNumber("InputMode"), 2);
    EXPECT_EQ(Widget<EditEx>("EditEX_Password")->LineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Ref("EditEX_User").GetText("Content"), "账号");
    EXPECT_EQ(Ref("ButtonEX_Ok").GetText("Caption"), "获取");
    // -1 means that no row is current, which is the only answer an empty list can give.
    EXPECT_EQ(Ref("ListEX_Items").GetNumber("CurrentIndex"), -1);
    EXPECT_EQ(Ref("PanelEX_Box").GetNumber("Left"), 20);
    EXPECT_EQ(Ref("ButtonEX_Ok").GetNumber("Width"), 80);
    EXPECT_EQ(Window()->windowTitle(), "Test");
    EXPECT_EQ(Window()->size(), QSize(480, 360));
    // A PNG file begins with one byte that is not a letter, followed by the letters PNG, so the
    // comparison starts at index 1.
    EXPECT_EQ(Ref("PictureEX_Face").GetText("Picture").substr(1, 3), "PNG");
    EXPECT_EQ(Ref("TabEX_Item").Resolve()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ControlsTest, NumberPropertiesReadBackAsSet) {
    // Two rows make index 1 valid and index 2 the first one out of range, which the CurrentIndex
    // cases below rely on.
    ListAddItem(Ref("ListEX_Items"), -1, "a");
    ListAddItem(Ref("ListEX_Items"), -1, "b");
    struct Case {
        const char* control;
        const char* property;
        int value;
        // Differs from value where the property limits what it takes: Alpha 300 reads back as 255,
        // EffectAmount 140 as 100, and CurrentIndex 2, past the last row, as -1.
        int readBack;
    };
    // The rows run in order on one window, so a later row starts from what an earlier one set.
    // Both colours have their top bit set and so are negative as an int; they must come back with
    // the alpha byte intact.
    const Case cases[] = {
        {"PanelEX_Box", "Left", -35, -35},
        {"PanelEX_Box", "Top", 700, 700},
        {"PanelEX_Box", "Width", 150, 150},
        {"PanelEX_Box", "Height", 90, 90},
        {"PanelEX_Box", "Visible", 0, 0},
        {"PanelEX_Box", "Visible", 1, 1},
        {"ButtonEX_Ok", "Disabled", 1, 1},
        {"ButtonEX_Ok", "Disabled", 0, 0},
        {"PanelEX_Item", "Alpha", 160, 160},
        {"PanelEX_Item", "Alpha", 0, 0},
        {"PanelEX_Item", "Alpha", 300, 255},
        {"PanelEX_Item", "StateFlag", 1, 1},
        {"PanelEX_Item", "StateFlag", -7, -7},
        {"ChooseEX_Remember", "Checked", 1, 1},
        {"ListEX_Items", "CurrentIndex", 1, 1},
        {"ListEX_Items", "CurrentIndex", 2, -1},
        {"FilterEX_Dim", "EffectAmount", 40, 40},
        {"FilterEX_Dim", "EffectAmount", 140, 100},
        {"EditEX_User", "InputMode", 2, 2},
        {"EditEX_User", "InputMode", 0, 0},
        {"TabEX_Badge", "TextColour", static_cast<int>(0xff1c89ffu), static_cast<int>(0xff1c89ffu)},
        {"EditEX_User", "TextColour", static_cast<int>(0x80696969u), static_cast<int>(0x80696969u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + "." + c.property + " := " + std::to_string(c.value));
        // True means that the control has the property, not that the value was kept as given: the
        // limited values return true as well.
        EXPECT_TRUE(Ref(c.control).SetNumber(c.property, c.value));
        EXPECT_EQ(Ref(c.control).GetNumber(c.property), c.readBack);
    }
    // The last InputMode row went from 2 back to 0, so the inner line edit must have left its
    // password mode too.
    EXPECT_EQ(Widget<EditEx>("EditEX_User")->LineEdit()->echoMode(), QLineEdit::Normal);
}

TEST_F(ControlsTest, TextPropertiesReadBackAsSet) {
    struct Case {
        const char* control;
        const char* property;
        Text value;
    };
    QFile logo(":/pictures/logo.png");
    // Without the file there would be no bytes to compare, and an empty picture would make its row
    // prove nothing.
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
    const QByteArray logoBytes = logo.readAll();
    // The picture is passed with its length because its data may hold zero bytes. It has to read
    // back as the same encoded bytes, not as a picture encoded anew.
    const Case cases[] = {
        {"ButtonEX_Ok", "Caption", "登录"},
        {"TabEX_Badge", "Caption", ""},
        {"ChooseEX_Remember", "Caption", "Remember me"},
        {"EditEX_User", "Content", "alice 李"},
        {"EditEX_Password", "Content", "secret"},
        {"PictureEX_Face", "Picture", Bytes(logoBytes.constData(), logoBytes.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + "." + c.property);
        EXPECT_TRUE(Ref(c.control).SetText(c.property, c.value));
        EXPECT_EQ(Ref(c.control).GetText(c.property), c.value);
    }
    // A masked box still holds the real text; only what it shows is masked.
    EXPECT_EQ(Widget<EditEx>("EditEX_Password")->LineEdit()->displayText(), "******");
}

TEST_F(ControlsTest, UnknownPropertiesAndDeadReferencesChangeNothing) {
    // EffectAmount belongs to the filter layer, not to a panel. Setting a property the control
    // lacks returns false, while reading one gives 0, so a 0 alone does not tell a missing
    // property from a stored zero.
    EXPECT_FALSE(Ref("PanelEX_Box").SetNumber("EffectAmount", 5));
    EXPECT_EQ(Ref("PanelEX_Box").GetNumber("Checked"), 0);
    EXPECT_FALSE(Ref("TabEX_Badge").SetText("Content", "x"));
    EXPECT_FALSE(Ref("NoSuchControl").SetNumber("Left", 5));
    EXPECT_FALSE(Ref("NoSuchControl").IsValid());

    // Both references are taken while the window is loaded and kept past its unloading, to show
    // that they notice the loss instead of reaching for a widget that is gone.
    const ControlRef box = Ref("PanelEX_Box");
    const WindowRef window = platform_->Window("Test");
    platform_->UnloadWindow("Test");
    EXPECT_FALSE(box.IsValid());
    EXPECT_EQ(box.GetNumber("Left"), 0);
    EXPECT_FALSE(box.SetNumber("Left", 3));
    EXPECT_EQ(box.GetText("Caption"), "");
    EXPECT_FALSE(window.IsValid());
    EXPECT_EQ(GetNativeWindowHandle(window), 0u);
    // A deleteLater() is carried out only when its DeferredDelete event is delivered. Sending
    // those events here forces out any still waiting, so validity is checked both right after the
    // unload and once the deletions are done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(box.IsValid());
}

// Every click handler of the window; exactly the expected one must run for each click.
const char* const kClickHandlers[] = {
    "FilterEX_Dim_Click", "TabEX_Badge_Click", "PanelEX_Item_Click",   "PictureEX_Face_Click",
    "PanelEX_Box_Click",  "ButtonEX_Ok_Click", "ButtonEX_Plain_Click", "ChooseEX_Remember_Click"};

// Each row loads the window afresh, changes it if asked, clicks one point and then looks at the
// whole list of handlers. A click handler added to the window must also be added to that list, or
// a stray call to it goes unnoticed.
TEST_F(ControlsTest, ClicksReachTheControlThatTakesThem) {
    struct Case {
        const char* what;
        // A nullptr in the table gives an empty function, which is tested before it is called.
        std::function<void()> setUp;
        // A function and not a ready point, because the place is known only after the window has
        // been reloaded and setUp has run. The picture moved to Top 150, for one, must be clicked
        // where it is then.
        std::function<QPoint()> point;
        const char* handler;  // nullptr: no handler runs
    };
    // The outer call only stores the control's name; Centre itself runs when the row's point is
    // asked for.
    auto centre = [this](const char* c) { return [this, c] { return Centre(c); }; };
    const Case cases[] = {
        {"a button beneath a pass-through panel", nullptr, centre("ButtonEX_Ok"),
         "ButtonEX_Ok_Click"},
        {"a control inside a pass-through panel takes its own clicks", nullptr,
         centre("TabEX_Badge"), "TabEX_Badge_Click"},
        {"the panel beneath a pass-through panel", nullptr,
         [this] { return At("PanelEX_Box", QPoint(4, 55)); }, "PanelEX_Box_Click"},
        {"a click on a child does not click its parent", nullptr, centre("ButtonEX_Plain"),
         "ButtonEX_Plain_Click"},
        {"a pass-through label gives its clicks to its item", nullptr, centre("TabEX_Item"),
         "PanelEX_Item_Click"},
        {"an item at alpha 0 still takes clicks",
         [this] { Ref("PanelEX_Item").SetNumber("Alpha", 0); },
         [this] { return At("PanelEX_Item", QPoint(5, 5)); }, "PanelEX_Item_Click"},
        {"a picture", nullptr, centre("PictureEX_Face"), "PictureEX_Face_Click"},
        {"a disabled button takes no clicks and passes none on",
         [this] { Ref("ButtonEX_Ok").SetNumber("Disabled", 1); }, centre("ButtonEX_Ok"), nullptr},
        {"enabled again, it takes them",
         [this] {
             // Disabling first makes the button pass through the disabled state, so the row tests
             // the way back and not just the stored state.
             Ref("ButtonEX_Ok").SetNumber("Disabled", 1);
             Ref("ButtonEX_Ok").SetNumber("Disabled", 0);
         },
         centre("ButtonEX_Ok"), "ButtonEX_Ok_Click"},
        {"the shown dim layer takes the clicks meant for what lies beneath",
         [this] { Ref("FilterEX_Dim").SetNumber("Visible", 1); }, centre("ButtonEX_Ok"),
         "FilterEX_Dim_Click"},
        {"the dim layer's pass-through label gives its clicks to the layer",
         [this] { Ref("FilterEX_Dim").SetNumber("Visible", 1); }, centre("TabEX_Loading"),
         "FilterEX_Dim_Click"},
        {"a pass-through label inside a pass-through panel passes its clicks beneath", nullptr,
         centre("TabEX_Note"), "ButtonEX_Plain_Click"},
        {"hidden, the control inside a pass-through panel lets the button beneath take it",
         [this] { Ref("TabEX_Badge").SetNumber("Visible", 0); }, centre("TabEX_Badge"),
         "ButtonEX_Plain_Click"},
        {"a moved control takes clicks at its new place",
         [this] { Ref("PictureEX_Face").SetNumber("Top", 150); },
         [this] { return At("PictureEX_Face", QPoint(40, 40)); }, "PictureEX_Face_Click"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the stored state.
        platform_->UnloadWindow("Test");
        // A failed load ends the whole test, as the remaining rows would have no window to click.
        ASSERT_TRUE(platform_->LoadWindow("Test"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
        // Clearing after the load drops whatever was recorded while the window was being built and
        // shown.
        ClearCalls();
        if (c.setUp)
            c.setUp();
        // Lets events posted by setUp run before the point is worked out and clicked.
        QCoreApplication::processEvents();
        Click(c.point());
        // Looking at the other handlers as well makes a click that reaches two controls fail, just
        // as one that reaches none does.
        for (const char* handler : kClickHandlers) {
            // The null test must come first, since a Text cannot be built from a null pointer.
            // Building one makes the comparison go by content and not by address.
            const bool expected = c.handler != nullptr && Text(c.handler) == handler;
            EXPECT_EQ(Calls(handler).size(), expected ? 1u : 0u) << handler;
            // EXPECT_EQ lets the test go on after a failure, so the record may still be empty here
            // and must not be indexed unchecked.
            if (expected && !Calls(handler).empty()) {
                EXPECT_EQ(Calls(handler)[0], 1) << "Click's first argument is the button";
            }
        }
    }
}

TEST_F(ControlsTest, ACheckBoxTogglesBeforeItsClickHandlerRuns) {
    // Neither checked nor unchecked, so a handler that never ran cannot pass for one that saw 0.
    int checkedSeen = -1;
    handlers_.AddControlHandler("ChooseEX_Remember_Click", [&](int, int, int, int) {
        checkedSeen = Ref("ChooseEX_Remember").GetNumber("Checked");
    });
    // Loading again puts the box back in its stored state, unchecked, with the new handler already
    // registered.
    platform_->UnloadWindow("Test");
    ASSERT_TRUE(platform_->LoadWindow("Test"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
    Click(Centre("ChooseEX_Remember"));
    // A handler run before the toggle would see the old state, giving 0 here and 1 after the
    // second click.
    EXPECT_EQ(checkedSeen, 1);
    Click(Centre("ChooseEX_Remember"));
    EXPECT_EQ(checkedSeen, 0);
    EXPECT_EQ(Ref("ChooseEX_Remember").GetNumber("Checked"), 0);
}

TEST_F(ControlsTest, HoverEntersAndLeavesOnce) {
    // Parks the mouse near the bottom right corner of the 480 x 360 window, outside the item, so
    // that the next move is a true entry. The record is cleared afterwards to drop anything this
    // move caused.
    MoveTo(QPoint(470, 350));
    ClearCalls();
    MoveTo(At("PanelEX_Item", QPoint(3, 18)));
    // The comparison covers the whole record since the clear, so a repeated entry would show as
    // {1, 1}. 1 reports entering and 0 leaving.
    EXPECT_EQ(Calls("PanelEX_Item_Hover"), std::vector<int>({1}));
    // The label passes the mouse through: the item stays entered.
    MoveTo(Centre("TabEX_Item"));
    EXPECT_EQ(Calls("PanelEX_Item_Hover"), std::vector<int>({1}));
    MoveTo(QPoint(470, 350));
    EXPECT_EQ(Calls("PanelEX_Item_Hover"), std::vector<int>({1, 0}));

    // Through the pass-through panel that lies over it.
    MoveTo(Centre("ButtonEX_Ok"));
    MoveTo(QPoint(470, 350));
    EXPECT_EQ(Calls("ButtonEX_Ok_Hover"), std::vector<int>({1, 0}));
}

TEST_F(ControlsTest, FocusChangeReportsGainAndLoss) {
    Click(Centre("EditEX_User"));
    EXPECT_EQ(Calls("EditEX_User_FocusChange"), std::vector<int>({1}));
    EXPECT_TRUE(Widget<EditEx>("EditEX_User")->LineEdit()->hasFocus());
    // The key goes to whatever widget holds the focus, so the changed Content also shows that the
    // inner line edit has it. The x lands after the stored text.
    QTest::keyClicks(QApplication::focusWidget(), "x");
    EXPECT_EQ(Ref("EditEX_User").GetText("Content"), "账号x");
    Click(Centre("EditEX_Password"));
    // The first box must report its loss as well as the second its gain, and its record still
    // holds the earlier 1.
    EXPECT_EQ(Calls("EditEX_User_FocusChange"), std::vector<int>({1, 0}));
    EXPECT_EQ(Calls("EditEX_Password_FocusChange"), std::vector<int>({1}));
}

TEST_F(ControlsTest, TabFollowsTheStoredFocusOrderAndKeysClickButtons) {
    // Stored orders: EditEX_Password 1, EditEX_User 2, ButtonEX_Ok 3, ChooseEX_Remember 4.
    Click(At("EditEX_Password", QPoint(2, 2)));  // the box's margin, outside its line edit
    // The walk with Tab starts from this box, so the test stops if the click in the margin was not
    // handed on to the line edit.
    ASSERT_TRUE(Widget<EditEx>("EditEX_Password")->LineEdit()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(Widget<EditEx>("EditEX_User")->LineEdit()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // A button holds the focus itself, while an edit box leaves it to its inner line edit, hence
    // the different ways of checking.
    ASSERT_EQ(QApplication::focusWidget(), Ref("ButtonEX_Ok").Resolve());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Calls("ButtonEX_Ok_Click"), std::vector<int>({1}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Ref("ChooseEX_Remember").Resolve());
    // Space on the check box does what a click does: it toggles the state and runs the click
    // handler once.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(Ref("ChooseEX_Remember").GetNumber("Checked"), 1);
    EXPECT_EQ(Calls("ChooseEX_Remember_Click").size(), 1u);
    // A disabled button ignores the keys as it ignores clicks.
    Ref("ButtonEX_Ok").Resolve()->setFocus();
    Ref("ButtonEX_Ok").SetNumber("Disabled", 1);
    // The key is sent straight to the button and not to the focus widget, as the focus need not
    // stay on a button that has been disabled.
    QTest::keyClick(Ref("ButtonEX_Ok").Resolve(), Qt::Key_Space);
    // Still the one click made by the Return key above.
    EXPECT_EQ(Calls("ButtonEX_Ok_Click").size(), 1u);
}

TEST_F(ControlsTest, ListRowsDoubleClickAndFocusFlag) {
    const ControlRef list = Ref("ListEX_Items");
    // Index -1 appends, and the result is the new row's index. Equal titles are not merged: the
    // second "Echo" becomes row 2.
    EXPECT_EQ(ListAddItem(list, -1, "Dialog"), 0);
    EXPECT_EQ(ListAddItem(list, -1, "Echo"), 1);
    EXPECT_EQ(ListAddItem(list, -1, "Echo"), 2);
    // -1 reports that nothing was added, here because the control is not a list.
    EXPECT_EQ(ListAddItem(Ref("PanelEX_Box"), -1, "not a list"), -1);
    EXPECT_EQ(ListItemTitle(list, 1), "Echo");
    // Index 3 is one past the last of three rows. Out of range gives an empty title, which looks
    // the same as a row whose title is empty, such as the one added further down.
    EXPECT_EQ(ListItemTitle(list, 3), "");
    EXPECT_EQ(ListItemTitle(list, -1), "");

    auto* widget = Widget<ListEx>("ListEX_Items");
    // RowRect is in the list's own coordinates, while the mouse events are sent to the native
    // window, so the point has to be mapped. Sending them there leaves it to the normal routing to
    // find the list.
    const QPoint row1 = widget->mapTo(Window(), widget->RowRect(1).center());
    QTest::mouseDClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, row1);
    QCoreApplication::processEvents();
    // The event's argument is the row's index, which can be handed to ListItemTitle as it is.
    EXPECT_EQ(Calls("ListEX_Items_ItemDoubleClick"), std::vector<int>({1}));
    EXPECT_EQ(list.GetNumber("CurrentIndex"), 1);
    EXPECT_EQ(ListItemTitle(list, Calls("ListEX_Items_ItemDoubleClick")[0]), "Echo");

    // Below the last row: no row, no event. Four rows of 40 end at 160.
    ListAddItem(list, -1, "");
    ClearCalls();
    // A height of 200 leaves 40 pixels free beneath the four rows, and y = 190 lies in that gap.
    widget->SetNumberProperty("Height", 200);
    const QPoint belowRows = widget->mapTo(Window(), QPoint(50, 190));
    QTest::mouseDClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, belowRows);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Calls("ListEX_Items_ItemDoubleClick").empty());

    // More rows than fit: the arrows scroll by a row, and rows move under the mouse.
    for (const char* title : {"e", "f", "g"})
        ListAddItem(list, -1, title);
    // The list now holds seven rows, 280 pixels in all, against a height of 200, so it must offer
    // its arrows.
    ASSERT_FALSE(widget->DownArrowRect().isEmpty());
    EXPECT_FALSE(widget->UpArrowRect().isEmpty());
    // Exactly three rows fit in 120 pixels. The arrow rectangles are asked for again at each
    // click, so they follow the new height.
    widget->SetNumberProperty("Height", 120);
    Click(widget->mapTo(Window(), widget->DownArrowRect().center()));
    EXPECT_EQ(widget->ScrollOffset(), 40);
    Click(widget->mapTo(Window(), widget->UpArrowRect().center()));
    Click(widget->mapTo(Window(), widget->UpArrowRect().center()));
    // The first click upwards undoes the click downwards; the second finds the list at its top,
    // where the offset stays at 0.
    EXPECT_EQ(widget->ScrollOffset(), 0);
    for (int i = 0; i < 10; ++i)
        Click(widget->mapTo(Window(), widget->DownArrowRect().center()));
    // 280 - 120 = 160, which four clicks of 40 reach; the other six of the ten must change
    // nothing.
    EXPECT_EQ(widget->ScrollOffset(), 7 * 40 - 120);  // stops at the last row
    ClearCalls();
    QTest::mouseDClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       widget->mapTo(Window(), QPoint(50, 20)));
    QCoreApplication::processEvents();
    // With the list scrolled by 160, y = 20 lies 180 pixels into the rows, and 180 / 40 gives row
    // 4.
    EXPECT_EQ(Calls("ListEX_Items_ItemDoubleClick"), std::vector<int>({4}));

    // Event23 is the focus flag; leaving the list reports 0.
    ClearCalls();
    Click(Centre("EditEX_User"));
    EXPECT_EQ(Calls("ListEX_Items_Event23"), std::vector<int>({0}));
}

TEST_F(ControlsTest, APassThroughLabelInAPassThroughPanelIsDrawnWhole) {
    // The panel takes the mouse only over what it holds, by a mask that also clips what its
    // children draw: the label must lie inside it.
    const QImage image = Grab();
    const QRect label(At("TabEX_Note", QPoint(0, 0)), QSize(40, 12));
    int magenta = 0;
    // QRect's bottom() and right() are the last row and column inside it, so <= visits exactly the
    // 40 x 12 pixels.
    for (int y = label.top(); y <= label.bottom(); ++y) {
        for (int x = label.left(); x <= label.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The wide thresholds also accept magenta softened at the edges of the letters. The
            // comparisons bind tighter than the ?:, so each matching pixel adds one.
            magenta += c.red() > 200 && c.blue() > 200 && c.green() < 80 ? 1 : 0;
        }
    }
    // Asks for just over 20 of the 480 pixels, so the result does not hang on the exact shape of
    // the letters.
    EXPECT_GT(magenta, 20);
}

TEST_F(ControlsTest, FillsWithAlphaBlendOverWhatLiesBeneath) {
    // For example, 0x3d is 61 and 0x21 is 33: 61 x 180/255 + 33 x 75/255 is about 53 in each
    // channel.
    const QColor boxFill = Blend(QColor(0x3d, 0x3d, 0x3d, 180), kBackground);
    const QImage image = Grab();
    // Inside the box, away from its children.
    EXPECT_TRUE(PixelNear(image, At("PanelEX_Box", QPoint(195, 155)), boxFill));
    // Its border of width 2 is opaque #0f0f0f.
    EXPECT_TRUE(PixelNear(image, At("PanelEX_Box", QPoint(0, 150)), QColor(0x0f, 0x0f, 0x0f)));
    // Columns 0 and 1 belong to the border of width 2 and column 2 is the first inside it, so
    // these checks pin down its exact width.
    EXPECT_TRUE(PixelNear(image, At("PanelEX_Box", QPoint(1, 150)), QColor(0x0f, 0x0f, 0x0f)));
    EXPECT_TRUE(PixelNear(image, At("PanelEX_Box", QPoint(2, 150)), boxFill));
    // A button's fill lies over the box's.
    EXPECT_TRUE(PixelNear(image, At("ButtonEX_Ok", QPoint(6, 15)),
                          Blend(QColor(0x3d, 0x3d, 0x3d, 180), boxFill)));
    // The window frame's own background.
    EXPECT_TRUE(PixelNear(image, QPoint(470, 340), kBackground));
}

TEST_F(ControlsTest, ADisabledButtonShowsItsDisabledLookOrElseItsNormalOne) {
    const QColor boxFill = Blend(QColor(0x3d, 0x3d, 0x3d, 180), kBackground);
    // The button lies on the box, so the same fill is blended a second time: 61 x 180/255 + 53 x
    // 75/255 is about 59.
    const QColor normal = Blend(QColor(0x3d, 0x3d, 0x3d, 180), boxFill);
    Ref("ButtonEX_Ok").SetNumber("Disabled", 1);
    Ref("ButtonEX_Plain").SetNumber("Disabled", 1);
    // One picture taken with both buttons disabled serves both checks.
    const QImage image = Grab();
    EXPECT_TRUE(PixelNear(image, At("ButtonEX_Ok", QPoint(6, 15)),
                          Blend(QColor(0x22, 0x77, 0x27, 180), boxFill)));
    // This button has no disabled look of its own, so its normal fill must stay.
    EXPECT_TRUE(PixelNear(image, At("ButtonEX_Plain", QPoint(6, 15)), normal));
    Ref("ButtonEX_Ok").SetNumber("Disabled", 0);
    // Needs a new grab, as the image above is a snapshot from before the button was enabled.
    EXPECT_TRUE(PixelNear(Grab(), At("ButtonEX_Ok", QPoint(6, 15)), normal));
}

TEST_F(ControlsTest, AlphaFadesAControlsOwnLookAndLeavesItsChildrensAlone) {
    // A menu item stored at alpha 0 must still show its label: the parent's alpha does not
    // reach the child, whose own alpha alone decides how it is drawn.
    struct Case {
        int parentAlpha;
        int childAlpha;
        QColor expected;
    };
    const QColor red(255, 0, 0);
    // At child alpha 128 the red channel comes to 128 + 33 x 127/255, about 144, and the other two
    // to about 16. The rows with a faded child expect the window's background beneath it even with
    // the parent at 255.
    const Case cases[] = {
        {128, 255, red},
        {0, 255, red},
        {255, 128, Blend(QColor(255, 0, 0, 128), kBackground)},
        {0, 128, Blend(QColor(255, 0, 0, 128), kBackground)},
        {255, 0, kBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parentAlpha) + " x " + std::to_string(c.childAlpha));
        // Both values are set for every row, so no row depends on the one before it.
        Ref("PanelEX_Faded").SetNumber("Alpha", c.parentAlpha);
        Ref("PanelEX_Inner").SetNumber("Alpha", c.childAlpha);
        EXPECT_TRUE(PixelNear(Grab(), Centre("PanelEX_Inner"), c.expected));
    }
}

TEST_F(ControlsTest, TheFilterLayerIsClearAtZeroAndDimmedAtFull) {
    const QPoint at = At("PanelEX_Box", QPoint(195, 155));
    // The colour with the layer still hidden is the yardstick for the three amounts tried below.
    const QColor clear = Grab().pixelColor(at);
    Ref("FilterEX_Dim").SetNumber("Visible", 1);
    Ref("FilterEX_Dim").SetNumber("EffectAmount", 0);
    EXPECT_TRUE(PixelNear(Grab(), at, clear, 1));
    Ref("FilterEX_Dim").SetNumber("EffectAmount", 100);
    const QColor full = Grab().pixelColor(at);
    // The box's fill has a lightness of about 53, so the full effect must bring it below about 32.
    EXPECT_LT(full.lightness(), clear.lightness() * 0.6);
    Ref("FilterEX_Dim").SetNumber("EffectAmount", 50);
    // Half the amount must land strictly between clear and full, which shows that the effect is
    // graded and not merely switched on.
    const QColor half = Grab().pixelColor(at);
    EXPECT_LT(half.lightness(), clear.lightness());
    EXPECT_GT(half.lightness(), full.lightness());
    // The layer's own label lies above the effect, undimmed.
    const QImage image = Grab();
    // One bright pixel is enough: the box's fill beneath is far darker than 200 even without the
    // dimming.
    bool brightText = false;
    const QRect label(At("TabEX_Loading", QPoint(0, 0)), QSize(100, 25));
    for (int x = label.left(); x <= label.right(); ++x) {
        for (int y = label.top(); y <= label.bottom(); ++y)
            brightText = brightText || image.pixelColor(x, y).lightness() > 200;
    }
    EXPECT_TRUE(brightText);
}

TEST_F(ControlsTest, WindowPropertiesHandleAndOpacity) {
    const WindowRef window = platform_->Window("Test");
    struct Case {
        const char* property;
        int value;
    };
    // Visible goes to 0 and then back to 1, so the window is on show again for the opacity checks
    // that follow.
    for (const Case& c : {Case{"Left", 120}, Case{"Top", 90}, Case{"Width", 500},
                          Case{"Height", 380}, Case{"Visible", 0}, Case{"Visible", 1}}) {
        SCOPED_TRACE(c.property);
        EXPECT_TRUE(window.SetNumber(c.property, c.value));
        EXPECT_EQ(window.GetNumber(c.property), c.value);
    }
    const NativeWindowHandle handle = GetNativeWindowHandle(window);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(GetWindowOpacity(handle), 255);
    SetWindowOpacity(handle, 0);
    EXPECT_EQ(GetWindowOpacity(handle), 0);
    // A window at opacity 0 cannot be seen but still counts as visible; the two are kept apart.
    EXPECT_EQ(window.GetNumber("Visible"), 1);
    window.SetNumber("Visible", 0);
    window.SetNumber("Visible", 1);
    // Shown again, the window keeps the opacity it had.
    EXPECT_EQ(GetWindowOpacity(handle), 0);
    EXPECT_DOUBLE_EQ(Window()->windowOpacity(), 0.0);
    SetWindowOpacity(handle, 128);
    // 128/255 is about 0.502. The margin of 0.01 allows for a rounding loss of a step or two of
    // 1/255, about 0.004 each.
    EXPECT_NEAR(Window()->windowOpacity(), 128 / 255.0, 0.01);
    // Values above the range are limited to 255, not wrapped or refused.
    SetWindowOpacity(handle, 999);
    EXPECT_EQ(GetWindowOpacity(handle), 255);
    SetWindowOpacity(handle + 12345, 10);  // no such window: nothing happens
    EXPECT_EQ(GetWindowOpacity(handle), 255);
}

TEST_F(ControlsTest, TheTitleBarDragsTheWindowAndTheCloseButtonAsksFirst) {
    const QPoint before = Window()->pos();
    QWindow* handle = Window()->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(200, 12));
    QTest::mouseMove(handle, QPoint(230, 22));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(230, 22));
    QCoreApplication::processEvents();
    // The window moves by as much as the mouse did: from (200, 12) to (230, 22) is 30 to the right
    // and 10 down.
    EXPECT_EQ(Window()->pos(), before + QPoint(30, 10));

    // Below the title bar nothing drags.
    const QPoint after = Window()->pos();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(470, 200));
    QTest::mouseMove(handle, QPoint(440, 220));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(440, 220));
    EXPECT_EQ(Window()->pos(), after);

    // The handler holds allow and asked by reference, so changing allow later changes its answer
    // without another load.
    bool allow = false;
    int asked = 0;
    handlers_.AddQueryCloseHandler("Test_QueryClose", [&] {
        ++asked;
        return allow;
    });
    platform_->UnloadWindow("Test");
    ASSERT_TRUE(platform_->LoadWindow("Test"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
    auto* frame = Widget<WindowEx>("WindowEX_Test");
    // The rectangle is in the frame's coordinates and is used unmapped as a window point, which
    // holds only while the frame starts at the window's origin.
    const QPoint close = frame->ButtonRect(WindowEx::Button::Close).center();
    Click(close);
    EXPECT_EQ(asked, 1);
    // A false answer from the handler keeps the window open.
    EXPECT_TRUE(Window()->isVisible());
    allow = true;
    Click(close);
    // A refusal is not remembered: the second click asks again, and only its answer closes the
    // window.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(Window()->isVisible());
}

TEST_F(ControlsTest, RoundedPicturesAndTheDesignedFontOrAnInstalledCjkFace) {
    // Measured from the box's centre (40, 40), the point (2, 2) is about 54 away and so outside
    // the radius of 40, (40, 2) is 38 away and in the ring between 34 and 40, and (40, 30) is well
    // inside.
    const QImage image = Grab();
    // CornerRound 80 on an 80 x 80 box: a circle, so the corners show what lies beneath.
    EXPECT_TRUE(PixelNear(image, At("PictureEX_Face", QPoint(2, 2)), kBackground));
    // The border of width 6 rings the circle; inside it lies the picture, not the frame fill.
    EXPECT_TRUE(
        PixelNear(image, At("PictureEX_Face", QPoint(40, 2)), QColor(0x0f, 0x0f, 0x0f), 12));
    // What would show inside the ring if no picture were drawn there, hence the check that the
    // pixel differs from it.
    const QColor frameFill = Blend(QColor(0x2d, 0x2d, 0x2d, 180), kBackground);
    EXPECT_FALSE(PixelNear(image, At("PictureEX_Face", QPoint(40, 30)), frameFill, 12));

    // QFontInfo describes the font that Qt matched, which may differ from the one asked for, so
    // weight and size are checked on the face really used.
    const QFontInfo info(UiFont(16, true));
    const QFontMetrics metrics(UiFont(16, true));
    EXPECT_TRUE(metrics.inFont(QChar(0x767b)));  // 登
    EXPECT_TRUE(info.bold());
    EXPECT_EQ(info.pixelSize(), 16);
}

// The box is modal: the test reads and closes it from a zero timer, as the box's owner's
// event loop runs it.
TEST_F(ControlsTest, MessageBoxesAreModalToTheirOwnerAndReturnWhenClosed) {
    struct Case {
        int flags;
        QMessageBox::Icon icon;
    };
    for (const Case& c : {Case{0x40, QMessageBox::Information}, Case{0, QMessageBox::NoIcon}}) {
        SCOPED_TRACE(c.flags);
        // Shows that the timer's function found a box. A failed ASSERT inside it leaves only that
        // function, with seen still false.
        bool seen = false;
        // Has to be queued before ShowMessageBox, which does not return until the box is closed.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->objectName(), "TessarinMessageBox");
            EXPECT_EQ(box->windowTitle(), "登录失败:");
            EXPECT_EQ(box->text(), "密码错误 <b>");
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->parentWidget(), Window());
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            EXPECT_EQ(box->buttons().size(), 1);
            // Closes the box and so lets ShowMessageBox return; without it the test would wait
            // here for good.
            box->button(QMessageBox::Ok)->click();
        });
        ShowMessageBox("密码错误 <b>", c.flags, "登录失败:", platform_->Window("Test"));
        EXPECT_TRUE(seen);
        // No modal box may be left over, or the next row could find the wrong one.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A small JPEG whose frame header claims width x height.
Bytes JpegClaiming(int width, int height) {
    // The real picture is 16 x 16. Only the size in its header is changed afterwards, so a huge
    // claim costs no memory here.
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "JPEG");
    // FF C0 marks the frame header of a baseline JPEG. Compressed picture data cannot hold this
    // pair, as an FF byte there is followed by a zero.
    const qsizetype frame = bytes.indexOf(QByteArrayView("\xff\xc0"));
    // An empty result tells the caller that there was no such header to change, which the test
    // below treats as a failure.
    if (frame < 0)
        return {};
    // Marker, length, precision, then height and width, two bytes each.
    bytes[frame + 5] = static_cast<char>(height >> 8);
    // The fields have their high byte first: 6000 is 0x1770, stored as 0x17 and 0x70. With 16 bits
    // for each side, nothing above 65535 can be claimed.
    bytes[frame + 6] = static_cast<char>(height & 0xff);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xff);
    return Bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TEST(PictureFitTest, APictureThatWouldDecodePastTheLimitGivesNone) {
    const struct {
        int side;
        bool decodes;
    } cases[] = {{16, true}, {4000, true}, {6000, false}, {65000, false}};
    // The limit lies between 16 million pixels (4000 x 4000), which pass, and 36 million (6000 x
    // 6000), which do not. At side 16 the header tells the truth; at 4000 the file holds far less
    // data than it claims and must still decode.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        const Bytes jpeg = JpegClaiming(c.side, c.side);
        ASSERT_FALSE(jpeg.empty());
        PictureFit fit;
        EXPECT_EQ(fit.Load(jpeg), c.decodes);
        EXPECT_EQ(fit.image.isNull(), !c.decodes);
        // The bytes are kept even when the picture is refused, so what was loaded can still be
        // read back.
        EXPECT_EQ(fit.bytes, jpeg);
    }
}

}  // namespace
}  // namespace tessarin
