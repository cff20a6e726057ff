/*
 * Checks reading and changing single values in INI text, first on text in memory and then through
 * a file on disk. WriteIniText edits its first argument in place, so the tests compare the whole
 * text afterwards to show that the other lines kept their bytes. The file tests add what the disk
 * brings in: a missing file, a missing folder and a folder in the file's place.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Files.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

// Mixes spaces around "=", both comment signs, blank lines and upper-case names, so that one text
// serves the lookups and the edits below.
const Text kSample =
    "; written by hand\n"
    "[version]\n"
    "main = 0.7.22\n"
    "update=0.3\n"
    "\n"
    "[Page_Login]\n"
    "# remember me\n"
    "Login.Remember=true\n"
    "\n";

TEST(ReadIniText, FindsKeysOfTheirOwnSection) {
    struct Case {
        Text section, key, value;
    } cases[] = {
        {"version", "main", "0.7.22"},
        {"version", "update", "0.3"},
        {"page_login", "login.remember", "true"},  // names match without regard to case
        {"version", "login.remember", ""},
        {"page_login", "main", ""},
        {"absent", "main", ""},
        {"version", "# remember me", ""},
    };
    // A key that is absent, lies in another section or is a comment line reads as empty text, the
    // same as a key with an empty value.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadIniText(kSample, c.section, c.key), c.value) << c.section << "/" << c.key;
    }
    EXPECT_EQ(ReadIniText("", "version", "main"), "");
    // Unless the byte-order mark is skipped, the text does not start with its first line's own
    // characters.
    EXPECT_EQ(ReadIniText("\xEF\xBB\xBF" + kSample, "version", "main"), "0.7.22");
    // When a section and key occur twice, the first one wins.
    EXPECT_EQ(ReadIniText("[a]\nk=1\n[a]\nk=2\n", "a", "k"), "1");
}

TEST(WriteIniText, ChangesOneValueAndKeepsEveryOtherLine) {
    // A replaced line is written anew without spaces, so "main = 0.7.22" becomes "main=0.7.23". A
    // new key goes after the last key of its section and before the blank line that follows, and a
    // missing final line end is added first.
    struct Case {
        const char* name;
        Text before, section, key, value, after;
    } cases[] = {
        {"replace in place", kSample, "version", "main", "0.7.23",
         "; written by hand\n[version]\nmain=0.7.23\nupdate=0.3\n\n[Page_Login]\n"
         "# remember me\nLogin.Remember=true\n\n"},
        {"add to its section", kSample, "version", "extra", "1",
         "; written by hand\n[version]\nmain = 0.7.22\nupdate=0.3\nextra=1\n\n[Page_Login]\n"
         "# remember me\nLogin.Remember=true\n\n"},
        {"add a section", kSample, "other", "k", "v", kSample + "[other]\nk=v\n"},
        {"empty file", "", "version", "main", "0.7.23", "[version]\nmain=0.7.23\n"},
        {"no final line end", "[a]\nx=1", "a", "y", "2", "[a]\nx=1\ny=2\n"},
        {"no final line end, new section", "[a]\nx=1", "b", "y", "2", "[a]\nx=1\n[b]\ny=2\n"},
        {"keeps CRLF", "[a]\r\nx=1\r\n", "a", "y", "2", "[a]\r\nx=1\r\ny=2\r\n"},
        {"empty value", "[a]\nx=1\n", "a", "x", "", "[a]\nx=\n"},
        {"value with =", "", "a", "x", "b=c", "[a]\nx=b=c\n"},
        {"keeps a byte-order mark", "\xEF\xBB\xBF[a]\nx=1\n", "a", "x", "2",
         "\xEF\xBB\xBF[a]\nx=2\n"},
    };
    for (const Case& c : cases) {
        Text content = c.before;
        EXPECT_TRUE(WriteIniText(content, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(content, c.after) << c.name;
        // Reading back proves that the written line is found again, for example that "x=b=c"
        // splits at its first "=" and gives "b=c".
        EXPECT_EQ(ReadIniText(content, c.section, c.key), c.value) << c.name;
    }
}

TEST(WriteIniText, RefusesWhatWouldBreakTheFilesLines) {
    // Each of these would read back as something else: a line break starts a new line, "=" in a
    // key moves the split, "]" ends the section name early, and a key starting with "[" looks like
    // a section.
    struct Case {
        Text section, key, value;
    } cases[] = {
        {"a", "x", "1\n[b]\ny=2"}, {"a", "x", "1\r"}, {"a\nb", "x", "1"}, {"a", "x\ny", "1"},
        {"a", "x=y", "1"},         {"a]", "x", "1"},  {"a", "", "1"},     {"a", "[x", "1"},
    };
    for (const Case& c : cases) {
        Text content = "[a]\nx=0\n";
        EXPECT_FALSE(WriteIniText(content, c.section, c.key, c.value)) << c.value;
        // A refused write must leave the text exactly as it was.
        EXPECT_EQ(content, "[a]\nx=0\n");
    }
}

TEST(IniFile, WritesThroughTheFileAndCreatesIt) {
    testing::TempFolder folder;
    Text file = folder / "settings.ini";
    EXPECT_EQ(ReadIniValue(file, "version", "main"), "");
    EXPECT_TRUE(WriteIniValue(file, "version", "main", "0.7.23"));
    EXPECT_TRUE(WriteIniValue(file, "page_login", "login.remember", "false"));
    // Writing the same value again must not add a second line, which the exact content below
    // confirms.
    EXPECT_TRUE(WriteIniValue(file, "version", "main", "0.7.23"));
    EXPECT_EQ(ReadFileBytes(file), "[version]\nmain=0.7.23\n[page_login]\nlogin.remember=false\n");
    EXPECT_EQ(ReadIniValue(file, "version", "main"), "0.7.23");
    // Its folder is not created: that is the caller's.
    EXPECT_FALSE(WriteIniValue(folder / "missing/settings.ini", "a", "b", "c"));
    EXPECT_FALSE(PathExists(folder / "missing"));
    // A folder where the file should be is left alone.
    ASSERT_TRUE(CreateFolder(folder / "dir.ini"));
    EXPECT_FALSE(WriteIniValue(folder / "dir.ini", "a", "b", "c"));
}

}  // namespace
}  // namespace tessarin
