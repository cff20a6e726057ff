/*
 * Loads the window named Test for each test, sends it mouse input and reads back handler calls or
 * pixels. SetUp registers the handlers, sets the page address, loads the window and then waits
 * until it is shown and active. At and Centre turn a control's points into window coordinates,
 * which Click and MoveTo send to the native window. Grab takes the picture that PixelNear checks,
 * and Blend works out the colour to expect where something translucent was painted.
 */
#include "TestWindowFixture.h"

#include <QTest>
#include <QWindow>

#include <cstdlib>

namespace tessarin {

void TestWindowFixture::SetUp() {
    // The loader refuses a description that names an unknown handler, so a handler newly named in
    // the test window has to be added here too.
    const char* handlers[] = {
        "FilterEX_Dim_Click",      "TabEX_Badge_Click",         "PanelEX_Item_Click",
        "PanelEX_Item_Hover",      "PictureEX_Face_Click",      "ListEX_Items_ItemDoubleClick",
        "ListEX_Items_Event23",    "BrowserEX_Page_PageLoaded", "PanelEX_Box_Click",
        "ButtonEX_Ok_Click",       "ButtonEX_Ok_Hover",         "ButtonEX_Plain_Click",
        "ChooseEX_Remember_Click", "EditEX_User_FocusChange",   "EditEX_Password_FocusChange"};
    for (const char* name : handlers) {
        // A copy, so that each handler keeps its own key for calls_ after the loop has moved on.
        const Text handler = name;
        handlers_.AddControlHandler(handler, [this, handler](int first, int, int, int) {
            calls_[handler].push_back(first);
        });
    }
    handlers_.AddCreatedHandler("Test_Created", [this] { ++createdRuns_; });
    handlers_.AddQueryCloseHandler("Test_QueryClose", [] { return true; });
    platform_ = std::make_unique<UiPlatform>(handlers_);
    // A data address holds the page itself, so no network is needed. It is set before the window
    // is loaded.
    platform_->SetAddress("TestPage", "data:text/html,<html><body>page</body></html>");
    ASSERT_TRUE(platform_->LoadWindow("Test")) << platform_->LastError();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
    Window()->activateWindow();
    // Keyboard focus goes to the active window, so tests of focus changes depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
}

// SetUp may have stopped before the window was loaded, and a test may have unloaded it, hence both
// checks.
void TestWindowFixture::TearDown() {
    if (platform_ != nullptr && platform_->IsWindowLoaded("Test"))
        platform_->UnloadWindow("Test");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform_.reset();
}

QPoint TestWindowFixture::At(const Text& control, QPoint offset) const {
    QWidget* widget = Ref(control).Resolve();
    return widget->mapTo(Window(), offset);
}

QPoint TestWindowFixture::Centre(const Text& control) const {
    QWidget* widget = Ref(control).Resolve();
    return widget->mapTo(Window(), widget->rect().center());
}

void TestWindowFixture::Click(QPoint windowPoint) {
    QTest::mouseClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, windowPoint);
    // Delivers events that the click has queued, so that their effects are there when the caller
    // checks.
    QCoreApplication::processEvents();
}

void TestWindowFixture::MoveTo(QPoint windowPoint) {
    QTest::mouseMove(Window()->windowHandle(), windowPoint);
    QCoreApplication::processEvents();
}

QImage TestWindowFixture::Grab() const {
    // RGB32 has no alpha, so the pixels compare as plain opaque colours.
    return Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult PixelNear(const QImage& image, QPoint at, QColor expected,
                                     int tolerance) {
    // Each channel is compared by itself, and alpha is not. With a tolerance of 3, an expected 100
    // accepts 97 to 103.
    const QColor got = image.pixelColor(at);
    if (std::abs(got.red() - expected.red()) <= tolerance &&
        std::abs(got.green() - expected.green()) <= tolerance &&
        std::abs(got.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel at " << at.x() << "," << at.y() << " is " << got.name().toStdString()
           << ", expected " << expected.name().toStdString();
}

// Adding 0.5 makes the cast round to the nearest value. Red 200 at alpha 0.2 over red 100 gives 40
// + 80 + 0.5 = 120.5, cut to 120.
QColor Blend(QColor over, QColor under) {
    const double a = over.alphaF();
    return QColor(static_cast<int>(over.red() * a + under.red() * (1 - a) + 0.5),
                  static_cast<int>(over.green() * a + under.green() * (1 - a) + 0.5),
                  static_cast<int>(over.blue() * a + under.blue() * (1 - a) + 0.5));
}

}  // namespace tessarin
