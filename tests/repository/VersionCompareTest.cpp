/*
 * Checks IsVersionOlder against a table of version pairs, each with the expected answer. The rows
 * cover ordinary versions, differing numbers of parts, empty text, parts with letters or no
 * digits, and numbers too long for a 64-bit integer. Many pairs appear in both orders, so that the
 * answer is seen to flip for unequal versions and to stay false both ways for equal ones.
 */
#include "repository/VersionCompare.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(IsVersionOlder, ComparesPartByPartAsWholeNumbers) {
    struct Case {
        Text first, second;
        // True when first is strictly older than second, so equal versions expect false. For 0.7.3
        // and 0.7.23 the last parts compare as 3 < 23, hence true, although as text "0.7.23" sorts
        // before "0.7.3".
        bool older;
    } cases[] = {
        {"0.7.23", "0.7.24", true},
        {"0.7.24", "0.7.23", false},
        {"0.7.23", "0.7.23", false},
        {"0.7.3", "0.7.23", true},
        {"0.7.23", "0.7.3", false},
        {"0.7.9", "0.8.0", true},
        {"0.7.99", "0.8.0", true},
        {"0.8.0", "0.7.99", false},
        {"0.10.0", "0.9.0", false},
        {"0.9.0", "0.10.0", true},
        {"1.0.0", "0.9.0", false},
        {"0.9.0", "1.0.0", true},
        {"1.5", "2.0", true},
        {"2.0", "1.5", false},
        {"1.2.3.4", "1.2.3.5", true},
        {"1.2.3.4", "1.3.0.0", true},
        {"12", "3", false},
        {"3", "12", true},
        {"", "0.7.23", true},
        {"0.7.23", "", false},
        {"", "", false},
        {"0.7", "0.7.23", true},
        {"0.7.23.5", "0.7.23", false},
        {"0.7.23", "0.7.23.5", true},
        {"0.7.23", "1", true},
        {"0.9.12345678", "0.9.12345679", true},
        // A missing part counts 0, so trailing zeros change nothing.
        {"1", "1.0.0", false},
        {"1.0.0", "1", false},
        {"", "0.0", false},
        // Leading zeros are ignored; no digits count 0; only the leading digits count.
        {"0.07", "0.7", false},
        {"0.7", "0.07", false},
        {"abc", "abc", false},
        {"a", "b", false},
        {"1.x", "1.1", true},
        {"1.2-beta", "1.2", false},
        {"1.2", "1.3-beta", true},
        {"1..2", "1.0.2", false},
        {".5", "0.5", false},
        // Numbers beyond any integer type compare without overflow.
        {"0.99999999999999999999999", "0.100000000000000000000000", true},
        {"0.100000000000000000000000", "0.99999999999999999999999", false},
        {"18446744073709551616", "18446744073709551617", true},
    };
    for (const Case& c : cases) {
        // The message names the pair, since every row fails at this same source line.
        EXPECT_EQ(IsVersionOlder(c.first, c.second), c.older)
            << "\"" << c.first << "\" vs \"" << c.second << "\"";
    }
}

}  // namespace
}  // namespace tessarin
