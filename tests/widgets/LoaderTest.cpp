// Windows built from stored descriptions: what the loader refuses, Created, loading twice,
// unloading, stacking.

#include "widgets/ControlKinds.h"
#include "widgets/UiPlatform.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// The window argument is pasted inside the window record, so it has to start with a comma, as in ,
// "visible": 0. The controls argument becomes the content of the list, and an empty one gives an
// empty list. The window is 200 by 100 at 10,10.
Text Description(const Text& controls, const Text& window = "") {
    return R"({"window": {"name": "W", "title": "W", "left": 10, "top": 10, "width": 200,
               "height": 100)" +
           window + R"(}, "controls": [)" + controls + "]}";
}

// Gives each test its own handler registry, temporary folder and platform. A test stores a
// description as a file in the folder, loads it by name and reads the effect from the counters.
// Some tests register further handlers after SetUp and count on descriptions loaded later finding
// them.
class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A description that names an unregistered handler is refused, so these are registered
        // before a test loads anything. Known_Click lets a refusal case name a real handler, which
        // leaves the event itself as the fault.
        handlers_.AddControlHandler("Known_Click", [this](int, int, int, int) { ++clicks_; });
        handlers_.AddControlHandler("Top_Click", [this](int, int, int, int) { top_++; });
        handlers_.AddControlHandler("Bottom_Click", [this](int, int, int, int) { bottom_++; });
        handlers_.AddCreatedHandler("W_Created", [this] { Created(); });
        ASSERT_TRUE(folder_.isValid());
        platform_ = std::make_unique<UiPlatform>(handlers_);
        // The path of a temporary folder ends without a slash, so one is added here. Store puts
        // its files in this same folder.
        platform_->SetDescriptionFolder(folder_.path().toStdString() + "/");
    }
    // The platform goes first, while the handlers and the folder still exist. Objects given to
    // deleteLater are freed when their events are delivered, and no event loop runs here, so those
    // events are sent by hand.
    void TearDown() override {
        platform_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The file is closed, and so written out, when the function returns, which lets LoadWindow
    // read it right after. Storing a name again replaces its description. A failed assertion
    // leaves only this function, not the test that called it.
    void Store(const Text& name, const Text& description) {
        QFile file(folder_.path() + "/" + QString::fromStdString(name) + ".json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(description.data(), static_cast<qint64>(description.size()));
    }

    // Registered as W_Created, so it runs in the middle of LoadWindow. It moves the panel to 42
    // after the nested loop has ended; a load that returned too early would still show the stored
    // position.
    virtual void Created() {
        ++createdRuns_;
        // Created may run a nested event loop; the load still waits for its end.
        QEventLoop loop;
        // The timer has to be started before exec, which returns only once quit is called.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        platform_->Control("W", "PanelEX_A").SetNumber("Left", 42);
        // Set last, so that true means the handler ran through to its end.
        createdEnded_ = true;
    }

    QTemporaryDir folder_;
    // Members are destroyed in reverse order, so the registry and the folder outlive the platform
    // that was built with them.
    HandlerRegistry handlers_;
    std::unique_ptr<UiPlatform> platform_;
    int clicks_ = 0;
    int top_ = 0;
    int bottom_ = 0;
    int createdRuns_ = 0;
    bool createdEnded_ = false;
};

// Takes a table of faulty descriptions through BuildWindow, then one refused and one absent
// description through LoadWindow, and at last builds a control of each kind.
TEST_F(LoaderTest, RefusesWhatItCannotBuild) {
    const Text panel = R"({"name": "PanelEX_A", "kind": "PanelEX"})";
    struct Case {
        const char* what;
        Text description;
        const char* error;  // a part of the error text
    };
    // Order counts in a description: a parent must stand before its child, so the same two records
    // that would build one way round are refused the other way. Each error is matched by a part of
    // its text, which names the offending value where there is one.
    const Case cases[] = {
        {"not JSON", "{\"window\": ", "not a JSON object"},
        {"no window record", R"({"controls": []})", "no window record"},
        {"a window without a size", R"({"window": {"name": "W"}})", "no size"},
        {"an unknown kind", Description(R"({"name": "X", "kind": "SliderEX"})"),
         "unknown kind SliderEX"},
        {"an unknown parent",
         Description(R"({"name": "X", "kind": "TabEX", "parent": "PanelEX_Nowhere"})"),
         "unknown parent PanelEX_Nowhere"},
        {"a parent listed after its child",
         Description(R"({"name": "X", "kind": "TabEX", "parent": "PanelEX_A"}, )" + panel),
         "unknown parent PanelEX_A"},
        {"a name used twice", Description(panel + ", " + panel), "name is taken"},
        {"a control without a name", Description(R"({"kind": "PanelEX"})"), "has no name"},
        {"an unknown handler",
         Description(R"({"name": "X", "kind": "ButtonEX", "events": {"Click": "Nobody"}})"),
         "unknown handler Nobody for Click"},
        {"an event the kind does not raise",
         Description(
             R"({"name": "X", "kind": "TabEX", "events": {"ItemDoubleClick": "Known_Click"}})"),
         "has no event ItemDoubleClick"},
        {"a stored state the kind lacks",
         Description(R"({"name": "X", "kind": "TabEX", "state": {"EffectAmount": 3}})"),
         "unknown stored state EffectAmount"},
        {"an unknown Created handler", Description("", R"(, "created": "Nobody_Created")"),
         "unknown handler Nobody_Created for Created"},
        {"an unknown QueryClose handler", Description("", R"(, "queryClose": "Q")"),
         "unknown handler Q for QueryClose"},
    };
    for (const Case& c : cases) {
        // Names the row in any failure below, as all rows share the same checks.
        SCOPED_TRACE(c.what);
        const WindowBuild build = platform_->BuildWindow(c.description);
        EXPECT_EQ(build.window, nullptr);
        EXPECT_NE(build.error.find(c.error), Text::npos) << build.error;
    }
    // The refusal also reaches LoadWindow, which then loads nothing.
    Store("W", Description(R"({"name": "X", "kind": "SliderEX"})"));
    EXPECT_FALSE(platform_->LoadWindow("W"));
    EXPECT_NE(platform_->LastError().find("SliderEX"), Text::npos);
    EXPECT_FALSE(platform_->IsWindowLoaded("W"));
    // Nothing was stored under this name, so here the file is absent rather than faulty, and the
    // error has to name it.
    EXPECT_FALSE(platform_->LoadWindow("Missing"));
    EXPECT_NE(platform_->LastError().find("Missing"), Text::npos);
    // Every kind of the library is known.
    for (const char* kind : {"WindowEX", "PanelEX", "PictureEX", "TabEX", "ButtonEX", "ChooseEX",
                             "EditEX", "ListEX", "BrowserEX", "FilterEX"}) {
        SCOPED_TRACE(kind);
        const WindowBuild build = platform_->BuildWindow(
            Description(R"({"name": "X", "kind": ")" + Text(kind) + R"("})"));
        // An assertion rather than an expectation, because the next line dereferences the window.
        ASSERT_NE(build.window, nullptr) << build.error;
        EXPECT_EQ(build.window->FindControl("X")->Kind(), kind);
    }
}

// Follows Left through its values: 5 in the description, 42 after Created, 7 set by the test, and
// 42 again after a fresh load.
TEST_F(LoaderTest, LoadWindowRunsCreatedToItsEndAndLoadingTwiceChangesNothing) {
    Store("W", Description(R"({"name": "PanelEX_A", "kind": "PanelEX", "left": 5})",
                           R"(, "created": "W_Created")"));
    ASSERT_TRUE(platform_->LoadWindow("W")) << platform_->LastError();
    EXPECT_TRUE(createdEnded_);
    EXPECT_EQ(createdRuns_, 1);
    EXPECT_TRUE(platform_->IsWindowLoaded("W"));
    // Kept to compare after the second load, which must return the same window object and not a
    // new one.
    UiWindow* first = platform_->Window("W").Window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(platform_->Control("W", "PanelEX_A").GetNumber("Left"), 42);

    // 7 differs from both the stored 5 and the 42 of Created, so a second load that rebuilt the
    // window or ran Created again would be noticed below.
    platform_->Control("W", "PanelEX_A").SetNumber("Left", 7);
    EXPECT_TRUE(platform_->LoadWindow("W"));
    EXPECT_EQ(createdRuns_, 1);
    EXPECT_EQ(platform_->Window("W").Window(), first);
    EXPECT_EQ(platform_->Control("W", "PanelEX_A").GetNumber("Left"), 7);

    // Unloaded and loaded again, it is built afresh from its description.
    platform_->UnloadWindow("W");
    EXPECT_FALSE(platform_->IsWindowLoaded("W"));
    ASSERT_TRUE(platform_->LoadWindow("W"));
    EXPECT_EQ(createdRuns_, 2);
    EXPECT_EQ(platform_->Control("W", "PanelEX_A").GetNumber("Left"), 42);
}

// A hidden window still counts as loaded: LoadWindow succeeds and its properties can be read, such
// as the width of 200 that Description gives.
TEST_F(LoaderTest, AWindowStoredHiddenStaysHiddenAfterCreated) {
    Store("W", Description(R"({"name": "PanelEX_A", "kind": "PanelEX"})", R"(, "visible": 0)"));
    ASSERT_TRUE(platform_->LoadWindow("W"));
    EXPECT_FALSE(platform_->Window("W").Window()->isVisible());
    EXPECT_EQ(platform_->Window("W").GetNumber("Visible"), 0);
    EXPECT_EQ(platform_->Window("W").GetNumber("Width"), 200);
}

// Both panels are 100 by 100 and neither states a position, so the point 50,50 is expected to lie
// on both. Which counter rises tells which panel is on top.
TEST_F(LoaderTest, TheFirstListedControlLiesOnTop) {
    Store("W", Description(R"({"name": "Top", "kind": "PanelEX", "width": 100, "height": 100,
                               "events": {"Click": "Top_Click"}},
                              {"name": "Bottom", "kind": "PanelEX", "width": 100, "height": 100,
                               "events": {"Click": "Bottom_Click"}})"));
    ASSERT_TRUE(platform_->LoadWindow("W"));
    UiWindow* window = platform_->Window("W").Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The click goes to the native window instead of a widget, so that Qt itself picks the widget
    // under the point. Sent straight to a panel, it would say nothing about stacking.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(top_, 1);
    EXPECT_EQ(bottom_, 0);

    // Related, the lower one goes directly above the upper one.
    const int bottom = GetControlHandle(platform_->Control("W", "Bottom"));
    // Handles must be non-zero, differ between controls and stay the same when asked for again.
    const int top = GetControlHandle(platform_->Control("W", "Top"));
    EXPECT_NE(bottom, 0);
    EXPECT_NE(bottom, top);
    EXPECT_EQ(GetControlHandle(platform_->Control("W", "Bottom")), bottom);
    // The first handle names the control that moves, the second the one it is placed above. The
    // same click at 50,50 then has to reach Bottom.
    RelateControls(bottom, top);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(bottom_, 1);
}

// The click handler unloads the window while the button is still raising the event, so the widgets
// must outlive the call. The name is gone at once, but the objects are freed later.
TEST_F(LoaderTest, AHandlerMayUnloadItsOwnWindow) {
    handlers_.AddControlHandler("Unload_Click",
                                [this](int, int, int, int) { platform_->UnloadWindow("W"); });
    Store("W", Description(R"({"name": "B", "kind": "ButtonEX", "width": 100, "height": 100,
                               "events": {"Click": "Unload_Click"}})"));
    ASSERT_TRUE(platform_->LoadWindow("W"));
    UiWindow* window = platform_->Window("W").Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A QPointer turns null when its object is destroyed, which shows the moment of freeing
    // without touching the window.
    QPointer<UiWindow> guard(window);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_FALSE(platform_->IsWindowLoaded("W"));
    EXPECT_FALSE(platform_->Control("W", "B").IsValid());
    // Delivers the pending deletion; after it the window object must be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

// Raise reports whether a handler was reached: true while the window is loaded, false once it is
// unloaded, even though the widget still exists.
TEST_F(LoaderTest, AnUnloadedWindowsControlsRaiseNoHandler) {
    int clicks = 0;
    handlers_.AddControlHandler("Count_Click", [&clicks](int, int, int, int) { ++clicks; });
    Store("W", Description(R"({"name": "B", "kind": "ButtonEX", "width": 100, "height": 100,
                               "events": {"Click": "Count_Click"}})"));
    ASSERT_TRUE(platform_->LoadWindow("W"));
    QPointer<ControlWidget> button = platform_->Control("W", "B").Resolve();
    ASSERT_TRUE(button->Raise("Click", 0));
    // Between the unloading and the freeing the widget may still meet events.
    platform_->UnloadWindow("W");
    // The deletion is still pending here, so the widget can be used for the next call. Were it
    // already freed, that call would have no object.
    ASSERT_FALSE(button.isNull());
    EXPECT_FALSE(button->Raise("Click", 0));
    EXPECT_EQ(clicks, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tessarin
