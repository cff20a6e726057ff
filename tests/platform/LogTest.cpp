/*
 * Checks that a logged failure becomes one line of the form "tessarin: what: reason", both in a
 * capturing sink and on standard error. LogCapture takes the lines while it lives, so its scope
 * decides where a message goes.
 */
#include "platform/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/Files.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

TEST(Log, OneFailureIsOneLineWhateverItsTextHolds) {
    // The second reason is built with a length of 7 because it holds a zero byte, which would
    // otherwise end it after "bad\r".
    struct Case {
        const char* name;
        Text what;
        Text reason;
        Text line;
    } cases[] = {
        {"plain", "fetch https://h/config.json", "HTTP status 404",
         "tessarin: fetch https://h/config.json: HTTP status 404"},
        {"control bytes", "skip plugin folder a\nb", Text("bad\r\0x\x7f", 7),
         "tessarin: skip plugin folder a\\x0ab: bad\\x0d\\x00x\\x7f"},
        {"UTF-8 kept", "skip plugin folder \xE6\x8F\x92\xE4\xBB\xB6", "no library",
         "tessarin: skip plugin folder \xE6\x8F\x92\xE4\xBB\xB6: no library"},
    };
    for (const Case& c : cases) {
        testing::LogCapture log;
        LogFailure(c.what, c.reason);
        EXPECT_EQ(log.Lines(), std::vector<Text>{c.line}) << c.name;
    }
    testing::LogCapture log;
    // Each line feed turns into the four characters \x0a, so the text would grow to twelve times
    // the limit; the line is cut to exactly kMaxLogLine, prefix included.
    LogFailure("long", Text(3 * kMaxLogLine, '\n'));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].size(), kMaxLogLine);
    EXPECT_EQ(log.Lines()[0].find('\n'), Text::npos);
}

TEST(Log, WritesToStandardErrorWhenNoSinkIsSet) {
    testing::TempFolder folder;
    const Text file = folder / "stderr";
    // Keeps the real standard error, so that it can be put back after the redirect.
    int saved = dup(STDERR_FILENO);
    int redirected = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(redirected, 0);
    ASSERT_EQ(dup2(redirected, STDERR_FILENO), STDERR_FILENO);
    {
        testing::LogCapture captured;  // set, then taken away again
    }
    LogFailure("write /x/settings.ini", "No space left on device");
    LogFailure("second", "line");
    // Restored before the comparison, so that a failure message does not end up in the file.
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(redirected);
    EXPECT_EQ(ReadFileBytes(file),
              "tessarin: write /x/settings.ini: No space left on device\ntessarin: second: line\n");
}

}  // namespace
}  // namespace tessarin
