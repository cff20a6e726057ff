/*
 * Sends requests from the HTTP client to an HTTPS server that the fixture starts for each of its
 * tests, and checks the status, body and failure reason that come back. The fixture sets up the
 * server's locations and files and puts the server's CA file into options_; a test uses those
 * options as they are, copies them to set a limit, or builds its own to leave the CA out. Some
 * tests also count what the server received, so adding a call to them changes the expected
 * numbers. The tests under the plain HttpGet name need no server.
 */
#include "platform/HttpGet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/HttpsServer.h"

namespace tessarin {
namespace {

using ::testing::HasSubstr;

class HttpGetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The /to-http target uses RefusedPort(), so no plain HTTP server is needed: the redirect
        // has to fail on its scheme before any connection is tried. Under /gzip/, the type and
        // length settings make nginx compress even small files of any type, where its default
        // covers only text/html.
        ASSERT_TRUE(
            server_.Start("location = /moved { return 302 /plain.txt; }\n"
                          "location = /to-http { return 302 http://127.0.0.1:" +
                          std::to_string(testing::RefusedPort()) +
                          "/plain.txt; }\n"
                          "location = /loop { return 302 /loop; }\n"
                          "location = /error { return 500 'error page'; }\n"
                          "location /gzip/ { gzip on; gzip_types *; gzip_min_length 1; }\n"));
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on both
        // files being there.
        ASSERT_TRUE(server_.PutFile("/plain.txt", "hello"));
        ASSERT_TRUE(server_.PutFile("/empty.txt", ""));
        // Without this CA the server's certificate is refused, as the "system store only" case
        // below shows.
        options_.extraCaFile = server_.CaFile();
    }

    testing::HttpsTestServer server_;
    HttpOptions options_;
};

TEST_F(HttpGetTest, GivesTheBodyOfA2xxResponse) {
    // The base address already ends in a slash, so paths are appended without one, while PutFile
    // and RequestCount take them with a leading slash.
    Result<HttpResponse> response = HttpRequest(server_.BaseUrl() + "plain.txt", options_);
    ASSERT_TRUE(response) << response.Reason();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    EXPECT_EQ(response.Reason(), "");
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "plain.txt", options_), "hello");
    // An empty body is a success with no bytes.
    response = HttpRequest(server_.BaseUrl() + "empty.txt", options_);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "");
    // Redirects within HTTPS are followed.
    EXPECT_EQ(HttpGet(server_.BaseUrl() + "moved", options_), "hello");
    // The three are the HttpRequest, the direct HttpGet and the one redirected here from /moved.
    EXPECT_EQ(server_.RequestCount("/plain.txt"), 3);
}

TEST_F(HttpGetTest, ErrorStatusesFailAndGiveNoBody) {
    struct Case {
        const char* path;
        const char* reason;
    } cases[] = {{"missing.txt", "HTTP status 404"}, {"error", "HTTP status 500"}};
    for (const Case& c : cases) {
        Result<HttpResponse> response = HttpRequest(server_.BaseUrl() + c.path, options_);
        EXPECT_FALSE(response) << c.path;
        EXPECT_EQ(response.Reason(), c.reason);
        // HttpGet gives an empty body on failure, which looks the same as a successful empty
        // reply; a caller that must tell them apart needs HttpRequest.
        EXPECT_EQ(HttpGet(server_.BaseUrl() + c.path, options_), "") << c.path;
        // The error page never reaches the taker of the body.
        int pieces = 0;
        Result<long> status =
            HttpStream(server_.BaseUrl() + c.path, options_, [&pieces](std::string_view) {
                ++pieces;
                return Outcome();
            });
        EXPECT_EQ(status.Reason(), c.reason);
        EXPECT_EQ(pieces, 0) << c.path;
    }
    // One request each from HttpRequest, HttpGet and HttpStream: a 500 is not tried again.
    EXPECT_EQ(server_.RequestStatuses("/error"), (std::vector<int>{500, 500, 500}));
}

TEST_F(HttpGetTest, RefusesWhatItCannotTrust) {
    // The localhost case has the right CA and the server's own port, so only the check of the name
    // against the certificate can refuse it.
    struct Case {
        const char* name;
        Text url;
        Text caFile;
        const char* reason;  // a part of the reason
    } cases[] = {
        {"system store only", server_.BaseUrl() + "plain.txt", "", "certificate"},
        {"unrelated CA", server_.BaseUrl() + "plain.txt", server_.MakeUnrelatedCa(), "certificate"},
        {"host name not in the certificate",
         "https://localhost:" + std::to_string(server_.Port()) + "/plain.txt", server_.CaFile(),
         "localhost"},
        {"redirect from HTTPS to HTTP", server_.BaseUrl() + "to-http", server_.CaFile(),
         "\"http\""},
        {"more than five redirects", server_.BaseUrl() + "loop", server_.CaFile(), "redirects"},
        {"other scheme", "file:///etc/hostname", server_.CaFile(), "not an http or https address"},
        {"no scheme", "127.0.0.1/plain.txt", server_.CaFile(), "not an http or https address"},
    };
    for (const Case& c : cases) {
        // Fresh options are used instead of options_, so that an empty caFile really leaves the
        // test CA out.
        HttpOptions options;
        options.extraCaFile = c.caFile;
        Result<HttpResponse> response = HttpRequest(c.url, options);
        EXPECT_FALSE(response) << c.name;
        EXPECT_THAT(response.Reason(), HasSubstr(c.reason)) << c.name;
    }
    // The first request and five followed redirects make six; the sixth redirect is refused
    // without being requested.
    EXPECT_EQ(server_.RequestCount("/loop"), 6);
}

TEST_F(HttpGetTest, TheBodyCapCountsDecodedBytes) {
    constexpr std::uint64_t kCap = 100000;
    // Spaces compress well: gzip sends a few hundred bytes for either body.
    ASSERT_TRUE(server_.PutFile("/fits.txt", Bytes(kCap, ' ')));
    // One byte over the cap, next to a file of exactly the cap, pins the limit as inclusive:
    // 100000 bytes pass and 100001 fail.
    ASSERT_TRUE(server_.PutFile("/over.txt", Bytes(kCap + 1, ' ')));
    ASSERT_TRUE(server_.PutFile("/gzip/fits.txt", Bytes(kCap, ' ')));
    ASSERT_TRUE(server_.PutFile("/gzip/over.txt", Bytes(kCap + 1, ' ')));
    struct Case {
        const char* path;
        const char* reason;  // empty: the whole body comes
    } cases[] = {
        {"fits.txt", ""},
        // A plain body announces its size and fails before its first byte.
        {"over.txt", "the body's announced 100001 bytes pass the limit of 100000 bytes"},
        {"gzip/fits.txt", ""},
        // A compressed one is counted as it is decoded.
        {"gzip/over.txt", "the body passed the limit of 100000 bytes"},
    };
    HttpOptions options = options_;
    options.maxBodyBytes = kCap;
    for (const Case& c : cases) {
        std::uint64_t taken = 0;
        Result<long> status =
            HttpStream(server_.BaseUrl() + c.path, options, [&taken](std::string_view piece) {
                taken += piece.size();
                return Outcome();
            });
        EXPECT_EQ(status.Reason(), c.reason) << c.path;
        // Only a success has an exact count. The compressed body may hand over pieces before the
        // count passes the cap, so a failure is held to an upper bound: the taker never sees more
        // than 100000 bytes.
        if (*c.reason == '\0')
            EXPECT_EQ(taken, kCap) << c.path;
        else
            EXPECT_LE(taken, kCap) << c.path;
        // HttpRequest has to keep the same cap and give the same reasons as the streaming call.
        Result<HttpResponse> response = HttpRequest(server_.BaseUrl() + c.path, options);
        EXPECT_EQ(response.Reason(), c.reason) << c.path;
    }
}

TEST_F(HttpGetTest, ATakerThatFailsStopsTheTransferWithItsReason) {
    // At 4 MiB, 4194304 bytes, the body is meant to be far larger than one piece. The default
    // limit in options_ must let that size through, or the announced length would fail the request
    // before the taker is called.
    ASSERT_TRUE(server_.PutFile("/large.bin", Bytes(4 << 20, 'x')));
    std::uint64_t taken = 0;
    Result<long> status =
        HttpStream(server_.BaseUrl() + "large.bin", options_, [&taken](std::string_view piece) {
            taken += piece.size();
            return Outcome::Failed("disk full");
        });
    // The taker's own text comes back unchanged, with no transfer error put in its place or around
    // it.
    EXPECT_EQ(status.Reason(), "disk full");
    EXPECT_LT(taken, std::uint64_t{4} << 20) << "no piece came after the failure";
}

TEST(HttpGet, NoServerFailsQuickly) {
    HttpOptions options;
    Text url = "https://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/config.json";
    Result<HttpResponse> response = HttpRequest(url, options);
    EXPECT_FALSE(response);
    // The first letter is left out so that both "Connect" and "connect" match.
    EXPECT_THAT(response.Reason(), HasSubstr("onnect"));
    EXPECT_EQ(HttpGet(url, options), "");
}

TEST(HttpGet, OptionsOfEachPurpose) {
    Deployment deployment;
    deployment.extraCaFile = "/some/ca.pem";
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        HttpPurpose purpose;
        std::uint64_t maxBodyBytes;
        long connect;
        long total;
    } cases[] = {
        {HttpPurpose::RepositoryText, 4 * kMiB, 15, 60},
        {HttpPurpose::Download, 256 * kMiB, 15, 600},
        {HttpPurpose::AvatarReply, 64 * 1024, 3, 5},
        {HttpPurpose::AvatarPicture, 16 * kMiB, 3, 5},
        {HttpPurpose::BackgroundPicture, 16 * kMiB, 15, 30},
    };
    for (const Case& c : cases) {
        // Adds the purpose's number to a failure message, since the checks below do not name the
        // case.
        SCOPED_TRACE(static_cast<int>(c.purpose));
        HttpOptions options = HttpOptionsFor(deployment, c.purpose);
        EXPECT_EQ(options.extraCaFile, "/some/ca.pem");
        EXPECT_EQ(options.maxBodyBytes, c.maxBodyBytes);
        EXPECT_EQ(options.connectTimeoutSeconds, c.connect);
        EXPECT_EQ(options.totalTimeoutSeconds, c.total);
        // The stall limit is the same for every purpose listed. For the two avatar purposes the
        // total of 5 seconds runs out first.
        EXPECT_EQ(options.stallTimeoutSeconds, 30);
    }
}

}  // namespace
}  // namespace tessarin
