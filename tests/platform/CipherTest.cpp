/*
 * Checks that enciphered bytes come back unchanged and that altered, cut or foreign input
 * deciphers to nothing. The stored form is a format byte, a 24-byte nonce, and then cipher text
 * and tag, which add the plain length plus 16. Key and selector must be the same in both
 * directions.
 */
#include "platform/Cipher.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

constexpr char kKey[] = "$kelp$";

TEST(CipherTest, DeciphersWhatWasEnciphered) {
    const Bytes cases[] = {
        "", "demo\r\nsecret", Bytes("\0\x01\xff binary\0", 11), "账号\r\n密码", Bytes(100000, 'x'),
    };
    for (const Bytes& plain : cases) {
        const Bytes stored = EncipherBytes(plain, kKey, kCipherSelector);
        ASSERT_FALSE(stored.empty());
        // The 12 bytes of "demo\r\nsecret" give 12 + 1 + 24 + 16 = 53, and empty input still gives
        // 41. An empty result from EncipherBytes therefore means failure.
        EXPECT_EQ(stored.size(), plain.size() + 1 + 24 + 16);
        EXPECT_EQ(stored[0], '\x01');
        EXPECT_EQ(stored.find(plain.empty() ? "\xfe\xfe\xfe" : plain), Bytes::npos)
            << "plain bytes visible in the stored form";
        EXPECT_EQ(DecipherBytes(stored, kKey, kCipherSelector), plain);
    }
}

TEST(CipherTest, EveryWriteUsesAFreshNonce) {
    const Bytes first = EncipherBytes("demo\r\nsecret", kKey, kCipherSelector);
    const Bytes second = EncipherBytes("demo\r\nsecret", kKey, kCipherSelector);
    EXPECT_NE(first, second);
    EXPECT_NE(first.substr(1, 24), second.substr(1, 24));
}

TEST(CipherTest, AnyChangedByteGivesNothing) {
    const Bytes plain = "demo\r\nsecret";
    const Bytes stored = EncipherBytes(plain, kKey, kCipherSelector);
    // Format byte, nonce, cipher text and tag alike.
    for (size_t at = 0; at < stored.size(); ++at) {
        Bytes damaged = stored;
        // Flipping the lowest bit changes the byte whatever its value, so no position is tested
        // with undamaged data.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        EXPECT_EQ(DecipherBytes(damaged, kKey, kCipherSelector), "") << "byte " << at;
    }
}

TEST(CipherTest, ForeignOrCutFormsGiveNothing) {
    const Bytes stored = EncipherBytes("demo\r\nsecret", kKey, kCipherSelector);
    struct Case {
        const char* what;
        Bytes bytes;
        Text key;
        int selector;
    };
    const Case cases[] = {
        {"another key", stored, "$kelp!", kCipherSelector},
        {"empty key", stored, "", kCipherSelector},
        {"another selector", stored, kKey, 2},
        {"cut by one byte", stored.substr(0, stored.size() - 1), kKey, kCipherSelector},
        {"one byte more", stored + "x", kKey, kCipherSelector},
        {"header only", stored.substr(0, 25), kKey, kCipherSelector},
        {"empty", "", kKey, kCipherSelector},
        {"plain text", "demo\r\nsecret that was never enciphered", kKey, kCipherSelector},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecipherBytes(c.bytes, c.key, c.selector), "") << c.what;
    EXPECT_EQ(EncipherBytes("x", kKey, 0), "");
}

}  // namespace
}  // namespace tessarin
