/*
 * Checks the comparison, joining and length helpers, above all that a null pointer counts as empty
 * text and that a zero byte inside a Text does not end it.
 */
#include "platform/TextHelpers.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(TextHelpers, LengthConcatenationAndComparison) {
    const char* absent = nullptr;
    // Pairs are listed in both directions to show that the sign flips. Byte B0 is 176 and sorts
    // after 41, which is 65; read as a signed char it would be -80 and sort first.
    struct Case {
        const char* first;
        const char* second;
        int order;
    } comparisons[] =
        {
            {absent, "", 0},       {"", absent, 0},        {absent, absent, 0},
            {absent, "a", -1},     {"a", absent, 1},       {"abc", "abc", 0},
            {"abc", "abcd", -1},                         // a proper prefix sorts first
            {"abcd", "abc", 1},    {"\xB0", "\x41", 1},  // bytes compare unsigned
            {"\x41", "\xB0", -1},  {"Login", "login", -1}, {"login", "Login", 1},
            {"true", "true ", -1},
        };
    for (const Case& c : comparisons) {
        EXPECT_EQ(CompareTexts(c.first, c.second), c.order)
            << (c.first ? c.first : "(absent)") << " / " << (c.second ? c.second : "(absent)");
    }
    // Stopping at the zero byte would make both texts "a" and the result 0.
    EXPECT_EQ(CompareTexts(Text("a\0b", 3), Text("a\0c", 3)), -1) << "a zero byte is a byte";

    EXPECT_EQ(ConcatTexts(absent, absent, absent), "");
    EXPECT_EQ(ConcatTexts(Text("/work"), "/config", absent, Text(), "/settings.ini"),
              "/work/config/settings.ini");
    EXPECT_EQ(ConcatTexts("only"), "only");
    EXPECT_EQ(TextLength(absent), 0);
    EXPECT_EQ(TextLength(""), 0);
    // Two characters of three bytes each.
    EXPECT_EQ(TextLength("\xE7\x99\xBB\xE5\xBD\x95"), 6);
    EXPECT_EQ(TextLength(Text("a\0b", 3)), 3);
}

}  // namespace
}  // namespace tessarin
