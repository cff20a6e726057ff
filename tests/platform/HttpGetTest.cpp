#include "platform/HttpGet.h"

#include <gtest/gtest.h>

#include "tests/support/HttpsServer.h"

namespace tessarin {
namespace {

class HttpGetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            server_.Start("location = /moved { return 302 /plain.txt; }\n"
                          "location = /to-http { return 302 http://127.0.0.1:" +
                          std::to_string(testing::UnusedPort()) +
                          "/plain.txt; }\n"
                          "location = /loop { return 302 /loop; }\n"
                          "location = /error { return 500 'error page'; }\n"));
        ASSERT_TRUE(server_.PutFile("/plain.txt", "hello"));
        ASSERT_TRUE(server_.PutFile("/empty.txt", ""));
        options_.extraCaFile = server_.CaFile();
    }

    testing::HttpsTestServer server_;
    HttpOptions options_;
};

TEST_F(HttpGetTest, GivesTheBodyOfA2xxResponse) {
    std::optional<HttpResponse> response = HttpRequest(server_.BaseUrl() + "plain.txt", options_);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "plain.txt", options_), "hello");
    // An empty body is a success with no bytes.
    response = HttpRequest(server_.BaseUrl() + "empty.txt", options_);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "");
    // Redirects within HTTPS are followed.
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "moved", options_), "hello");
    EXPECT_EQ(server_.RequestCount("/plain.txt"), 3);
}

TEST_F(HttpGetTest, ErrorStatusesFailAndGiveNoBody) {
    for (const char* path : {"missing.txt", "error"}) {
        EXPECT_FALSE(HttpRequest(server_.BaseUrl() + path, options_)) << path;
        EXPECT_EQ(HttpGet(server_.BaseUrl() + path, options_), "") << path;
    }
    EXPECT_EQ(server_.RequestStatuses("/error"), (std::vector<int>{500, 500}));
}

TEST_F(HttpGetTest, RefusesWhatItCannotTrust) {
    struct Case {
        const char* name;
        Text url;
        Text caFile;
    } cases[] = {
        {"system store only", server_.BaseUrl() + "plain.txt", ""},
        {"unrelated CA", server_.BaseUrl() + "plain.txt", server_.MakeUnrelatedCa()},
        {"host name not in the certificate",
         "https://localhost:" + std::to_string(server_.Port()) + "/plain.txt", server_.CaFile()},
        {"redirect from HTTPS to HTTP", server_.BaseUrl() + "to-http", server_.CaFile()},
        {"more than five redirects", server_.BaseUrl() + "loop", server_.CaFile()},
        {"other scheme", "file:///etc/hostname", server_.CaFile()},
        {"no scheme", "127.0.0.1/plain.txt", server_.CaFile()},
    };
    for (const Case& c : cases) {
        HttpOptions options;
        options.extraCaFile = c.caFile;
        EXPECT_FALSE(HttpRequest(c.url, options)) << c.name;
    }
    EXPECT_EQ(server_.RequestCount("/loop"), 6);
}

TEST(HttpGet, NoServerFailsQuickly) {
    HttpOptions options;
    Text url = "https://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/config.json";
    EXPECT_FALSE(HttpRequest(url, options));
    EXPECT_EQ(HttpGet(url, options), "");
}

TEST(HttpGet, OptionsOfADeployment) {
    Deployment deployment;
    deployment.extraCaFile = "/some/ca.pem";
    HttpOptions options = HttpOptionsFor(deployment);
    EXPECT_EQ(options.extraCaFile, "/some/ca.pem");
    EXPECT_EQ(options.connectTimeoutSeconds, 15);
    EXPECT_EQ(options.stallTimeoutSeconds, 30);
}

}  // namespace
}  // namespace tessarin
