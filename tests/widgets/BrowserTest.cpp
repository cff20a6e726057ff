// The embedded web page: load events, reload, scripts, and its still picture below alpha 255.

#include "TestWindowFixture.h"

#include <QTest>
#include <QWebEngineView>

namespace tessarin {
namespace {

using BrowserTest = TestWindowFixture;

TEST_F(BrowserTest, PageLoadedReloadAndScripts) {
    // A page that has not reported within 15 seconds ends the test here, since the record is
    // indexed below and the script needs a loaded page.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return !Calls("BrowserEX_Page_PageLoaded").empty(); }, 15000));
    EXPECT_EQ(Calls("BrowserEX_Page_PageLoaded")[0], 1);

    BrowserRunScript(Ref("BrowserEX_Page"), "document.title = '个人资料';");
    auto* browser = Widget<BrowserEx>("BrowserEX_Page");
    // The title is polled because a script's effect reaches the view only after the event loop has
    // run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->View()->title() == "个人资料"; }, 10000));

    // The record is not cleared before the reload, so its event is counted as the second one.
    BrowserReload(Ref("BrowserEX_Page"));
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return Calls("BrowserEX_Page_PageLoaded").size() >= 2; }, 15000));
}

TEST_F(BrowserTest, BelowFullAlphaAStillPictureStandsInForThePage) {
    auto* browser = Widget<BrowserEx>("BrowserEX_Page");
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return !Calls("BrowserEX_Page_PageLoaded").empty(); }, 15000));
    EXPECT_TRUE(browser->IsShowingLive());
    // 254 shows that a single step below 255 is enough to swap the live view for the picture.
    for (int alpha : {100, 0, 254}) {
        SCOPED_TRACE(alpha);
        Ref("BrowserEX_Page").SetNumber("Alpha", alpha);
        EXPECT_FALSE(browser->IsShowingLive());
        EXPECT_FALSE(browser->View()->isVisible());
    }
    Ref("BrowserEX_Page").SetNumber("Alpha", 255);
    EXPECT_TRUE(browser->IsShowingLive());
    EXPECT_TRUE(browser->View()->isVisible());
}

}  // namespace
}  // namespace tessarin
