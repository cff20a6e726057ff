// The profile page: the Load call's text, what the real page receives from it, Refresh, and the
// certificate check of the page's server.

#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

#include "json/JsonObject.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"
#include "tests/ui/main/MainWindowFixture.h"
#include "ui/main/ProfileServices.h"

namespace tessarin::testing {
namespace {

// The script's values are written as JavaScript string literals, so a quote in a value must not
// end its literal: A") becomes A\") and stays data. The expected scripts are raw strings, where \n
// is a backslash and an n, while the values hold the real characters. U+2028 and U+2029 are
// escaped because older JavaScript treats them as line ends inside a literal. The delete character
// 0x7f passes as it is.
TEST(LoadCall, IsWrittenWithoutBlanksAndEscapesItsFourValues) {
    const struct {
        const char* name;
        Text values[4];
        const char* script;
    } cases[] = {
        {"plain values stand unchanged",
         {"Demo", "demo", "10000", "demo@example.com"},
         R"js(Load("Demo","demo","10000","demo@example.com"))js"},
        {"nobody signed in", {"", "", "", ""}, R"js(Load("","","",""))js"},
        {"quote and parenthesis", {"A\")", "", "", ""}, R"js(Load("A\")","","",""))js"},
        {"backslashes", {"", "a\\b\\\\", "", ""}, R"js(Load("","a\\b\\\\","",""))js"},
        {"line breaks and tab", {"", "", "1\n2\r\n3\t", ""}, R"js(Load("","","1\n2\r\n3\t",""))js"},
        {"other control characters",
         {"\x01\x1f\b\f", "", "", ""},
         R"js(Load("\u0001\u001f\b\f","","",""))js"},
        {"line and paragraph separators",
         {"", "", "", "a\u2028b\u2029c"},
         R"js(Load("","","","a\u2028b\u2029c"))js"},
        {"other text passes unchanged",
         {"张三 ü €", "/'<>`$", "", "x\x7fy"},
         "Load(\"张三 ü €\",\"/'<>`$\",\"\",\"x\x7fy\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildLoadCall(c.values[0], c.values[1], c.values[2], c.values[3]), c.script);
    }
}

// The tests look at the page from inside: they run scripts in it and read its variable "received",
// so a value counts only once it has gone through the real Load call.
class ProfilePageTest : public MainWindowFixture {
  protected:
    QWebEngineView* View() const { return Widget<BrowserEx>("BrowserEX_Profile")->View(); }

    // A script expression's value in the page, as text; nothing when no answer came.
    std::optional<Text> Evaluate(const char* script) const {
        // The answer arrives through a callback that may run after the 10 s wait has given up and
        // this function has returned. Shared ownership keeps its target alive until then.
        auto answer = std::make_shared<std::optional<Text>>();
        View()->page()->runJavaScript(QString::fromUtf8(script), [answer](const QVariant& value) {
            *answer = value.toString().toStdString();
        });
        WaitUntil([&] { return answer->has_value(); }, 10000);
        return *answer;
    }

    // The four values the page's Load last received; none while it received nothing.
    std::optional<std::vector<Text>> Received() const {
        // No answer, text that does not parse and a list of another length all count as nothing
        // received, so a caller can poll while the page is still loading.
        const std::optional<Text> json = Evaluate("JSON.stringify(received)");
        JsonObject values;
        if (!json || !values.Parse(*json) || values.GetCount() != 4)
            return std::nullopt;
        return std::vector<Text>{values.GetItem(0), values.GetItem(1), values.GetItem(2),
                                 values.GetItem(3)};
    }

    bool WaitForReceived(const std::vector<Text>& values) {
        // An empty result never equals a list, so the wait goes on until the values match or 20 s
        // pass.
        return WaitUntil([&] { return Received() == values; }, 20000);
    }

    HttpsTestServer server;
};

TEST_F(ProfilePageTest, ThePageGetsTheUsersValuesUnchangedAndRunsNoneOfThem) {
    ServeProfilePage(server);
    ASSERT_TRUE(Load());
    // Loaded before any login: four empty texts.
    ASSERT_TRUE(WaitForReceived({"", "", "", ""}));
    ASSERT_EQ(Evaluate("document.title"), "Profile");

    // A record lists the mail address before the QQ number, while the page's Load takes the QQ
    // number third and the mail address fourth. The second case's name would close the call and
    // change the title if it were run as script, which is why the title is checked after each
    // case.
    const struct {
        const char* name;
        UserRecord user;
    } cases[] = {
        {"a plain user", {"0", "Demo", "demo", "", "demo@example.com", "10000"}},
        {"a name that tries to end the call",
         {"1", R"(x");document.title="hacked";Load(")", "a\\", "", "e\n", "1\r\n2"}},
        {"separators and controls", {"2", "line\u2028para\u2029", "\t\x01", "", "\\\"", "张三"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account.CurrentUser = c.user;
        main->CallProfilePageLoad();
        EXPECT_TRUE(WaitForReceived({c.user.nam, c.user.usr, c.user.qq, c.user.eml}));
        EXPECT_EQ(Evaluate("document.title"), "Profile");
    }
}

TEST_F(ProfilePageTest, RefreshLoadsThePageAgainAndItGetsTheUserAgain) {
    ServeProfilePage(server);
    ASSERT_TRUE(Load());
    ASSERT_TRUE(WaitForReceived({"", "", "", ""}));
    // The user changes without a call to the page, so the new values can reach it only through the
    // reload that Refresh starts.
    account.CurrentUser = {"0", "Demo", "demo", "", "demo@example.com", "10000"};
    Control("ButtonEX_Refresh").Resolve()->Raise("Click", 0);
    EXPECT_TRUE(WaitForReceived({"Demo", "demo", "10000", "demo@example.com"}));
    // One request comes from loading the window and one from Refresh.
    EXPECT_EQ(server.RequestCount("/Tessarin/Pages/profile.html"), 2);
}

TEST_F(ProfilePageTest, APageIsShownOnlyWhenItsCertificateVerifies) {
    const struct {
        const char* name;
        bool unrelatedCa;
        bool loads;
    } cases[] = {{"the server's own CA", false, true}, {"a CA that did not sign it", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own: the web engine remembers a certificate once accepted.
        HttpsTestServer server;
        const Text page = ServeProfilePage(server);
        deployment.extraCaFile = c.unrelatedCa ? server.MakeUnrelatedCa() : server.CaFile();
        // The CA file is read when the window loads.
        main.reset();
        ASSERT_TRUE(Load());
        // The outer pointer is shared with the signal's handler, and the inner optional tells "not
        // finished yet" from "finished with failure". Hence the double star when the result is
        // read.
        auto finished = std::make_shared<std::optional<bool>>();
        QObject::connect(View(), &QWebEngineView::loadFinished,
                         [finished](bool ok) { *finished = ok; });
        ASSERT_TRUE(WaitUntil([&] { return finished->has_value(); }, 20000));
        EXPECT_EQ(**finished, c.loads);
        // In JavaScript, typeof gives the text "undefined" for a name that does not exist instead
        // of raising an error, so the check also works where the page did not load.
        EXPECT_EQ(Evaluate("typeof Load"), c.loads ? "function" : "undefined");
        EXPECT_EQ(View()->url().toString().toStdString(), page);
        // The certificate is checked during the TLS handshake, before an HTTP request is sent, so
        // a refused server counts no request.
        EXPECT_EQ(server.RequestCount("/Tessarin/Pages/profile.html"), c.loads ? 1 : 0);
        windows.UnloadWindow(kMainWindowName);
        // Deletes the old view now, so the next case starts with a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace tessarin::testing
