/*
 * Pins down how text is split, cut and converted, mostly through tables of input and expected
 * output. The conversions report no errors: unreadable numbers become 0, values out of range are
 * clamped or become infinity, and malformed UTF-8 is replaced. Lengths and cuts count bytes, not
 * characters.
 */
#include "platform/TextConvert.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessarin {
namespace {

TEST(SplitText, GivesEveryPieceInOrder) {
    // Each separator adds a piece, even an empty one, so "a::b::" gives three. The exceptions are
    // empty text, which gives no pieces, and an empty separator, which gives the whole text as
    // one.
    struct Case {
        Text text, separator;
        std::vector<Text> pieces;
    } cases[] = {
        {"", ".", {}},
        {"0.7.23", ".", {"0", "7", "23"}},
        {"7", ".", {"7"}},
        {"a..b", ".", {"a", "", "b"}},
        {".a.", ".", {"", "a", ""}},
        {"a::b::", "::", {"a", "b", ""}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitText(c.text, c.separator), c.pieces) << c.text;
}

TEST(ToInteger, ReadsTheLeadingWholeNumber) {
    // Reading stops at the first character that does not fit, so "3.9" gives 3. The lowest value
    // is written as -2147483647 - 1 because 2147483648 does not fit an int.
    struct Case {
        Text text;
        std::int32_t value;
    } cases[] = {
        {"0", 0},
        {"-1", -1},
        {"42abc", 42},
        {"  17", 17},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"3.9", 3},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToInteger(c.text), c.value) << c.text;
}

TEST(ToFloat32, ReadsTheLeadingDecimalNumberInSinglePrecision) {
    // The expected values are float literals compared exactly, so the result must be the nearest
    // float; "1.2345678901" keeps only about seven digits.
    struct Case {
        Text text;
        float value;
    } cases[] = {
        {".", 0.0f},
        {"", 0.0f},
        {"7.", 7.0f},
        {"2.3", 2.3f},
        {"0.7", 0.7f},
        {"-1.5x", -1.5f},
        {" 12", 12.0f},
        {"abc", 0.0f},
        {"1e3", 1000.0f},
        {"+.5", 0.5f},
        {"1.2345678901", 1.2345679f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToFloat32(c.text), c.value) << c.text;
    // A float ends near 3.4e38, so 1e300 overflows to infinity, and 1e-300 is too small and
    // becomes zero.
    EXPECT_TRUE(std::isinf(ToFloat32("1e300")));
    EXPECT_EQ(ToFloat32("1e-300"), 0.0f);
}

TEST(LeftRightText, CountBytesAndClampTheCount) {
    EXPECT_EQ(LeftText("23", 1), "2");
    EXPECT_EQ(RightText("23", 1), "3");
    EXPECT_EQ(LeftText("abc", 10), "abc");
    EXPECT_EQ(RightText("abc", 10), "abc");
    EXPECT_EQ(LeftText("abc", 0), "");
    // A negative count is taken as zero.
    EXPECT_EQ(RightText("abc", -1), "");
    EXPECT_EQ(LeftText("", 1), "");
    // Cutting by bytes can split a character: these are the last two bytes of a three-byte one.
    EXPECT_EQ(RightText("\xE4\xBD\xA0", 2), "\xBD\xA0");
    EXPECT_EQ(GetTextLength("\xE4\xBD\xA0"), 3);
}

TEST(Utf8ToText, KeepsValidTextAndReplacesMalformedSequences) {
    // Malformed input gives one replacement character for each bad byte, so the two bytes of a
    // sequence cut short give two.
    struct Case {
        Bytes bytes;
        Text text;
    } cases[] = {
        {"plain", "plain"},
        {"\xE7\x99\xBB\xE5\xBD\x95", "\xE7\x99\xBB\xE5\xBD\x95"},  // 登录
        {"\xEF\xBB\xBF{}", "{}"},                                  // byte-order mark dropped
        {"a\xFFz", "a\xEF\xBF\xBDz"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xE7\x99", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
        {Bytes("a\0b", 3), Text("a\0b", 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToText(c.bytes), c.text);
}

TEST(ConvertToText, NumbersAndBytes) {
    EXPECT_EQ(ConvertToText(-12), "-12");
    // 2 to the power of 40 does not fit 32 bits, so this fails if the number is narrowed on the
    // way.
    EXPECT_EQ(ConvertToText(std::int64_t{1} << 40), "1099511627776");
    EXPECT_EQ(ConvertToText(2.5), "2.5");
    EXPECT_EQ(ConvertToText(3.0), "3");
    // Bytes are taken over unchecked, so \xFF stays, where Utf8ToText would replace it.
    EXPECT_EQ(ConvertToText(Bytes("\x01\xFF", 2)), Text("\x01\xFF", 2));
    EXPECT_EQ(ConvertToText(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(TextToBytes("x"), Bytes("x"));
    EXPECT_EQ(Power(10.0, 3.0), 1000.0);
}

}  // namespace
}  // namespace tessarin
