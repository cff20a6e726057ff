/*
 * Turns bytes into an authenticated enciphered form and back, with a key derived from the key text
 * for each call and wiped once the library call that needs it is over. Both directions share one
 * layout: the format byte at 0, the nonce from 1 to 24, then the cipher text with its tag from 25
 * on. A refusal gives empty bytes, which on deciphering looks the same as the valid form of an
 * empty input.
 */
#include "platform/Cipher.h"

#include <sodium.h>

#include <array>

namespace tessarin {
namespace {

// First byte of the enciphered form; a later format takes another value.
constexpr unsigned char kFormatXChaCha20Poly1305 = 0x01;
// Keys the key derivation, so that the same key text used elsewhere gives another key.
constexpr char kKeyContext[] = "tessarin.remembered-login.v1";

using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// sodium_init gives 1 when the library was already initialised, so only a negative value is a
// failure. The static runs it once, even when several threads arrive together.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Key DeriveKey(const Text& keyText) {
    Key key{};
    crypto_generichash(key.data(), key.size(),
                       reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(),
                       reinterpret_cast<const unsigned char*>(kKeyContext), sizeof kKeyContext - 1);
    return key;
}

}  // namespace

Bytes EncipherBytes(const Bytes& bytes, const Text& keyText, int selector) {
    if (selector != kCipherSelector || !SodiumReady())
        return {};
    constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    // Ten plain bytes need 1 + 24 + 10 + 16 = 51 bytes here.
    Bytes out(1 + kNonceSize + bytes.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    auto* raw = reinterpret_cast<unsigned char*>(out.data());
    raw[0] = kFormatXChaCha20Poly1305;
    randombytes_buf(raw + 1, kNonceSize);
    Key key = DeriveKey(keyText);
    unsigned long long written = 0;
    // The format byte is authenticated too, so it cannot be swapped unnoticed.
    crypto_aead_xchacha20poly1305_ietf_encrypt(raw + 1 + kNonceSize, &written,
                                               reinterpret_cast<const unsigned char*>(bytes.data()),
                                               bytes.size(), raw, 1, nullptr, raw + 1, key.data());
    sodium_memzero(key.data(), key.size());
    out.resize(1 + kNonceSize + written);
    return out;
}

Bytes DecipherBytes(const Bytes& bytes, const Text& keyText, int selector) {
    constexpr size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr size_t kOverhead = 1 + kNonceSize + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // The smallest valid form, that of an empty input, has 41 bytes; refusing less keeps the size
    // subtractions below from wrapping around.
    if (selector != kCipherSelector || bytes.size() < kOverhead || !SodiumReady())
        return {};
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    if (raw[0] != kFormatXChaCha20Poly1305)
        return {};
    Bytes plain(bytes.size() - kOverhead, '\0');
    Key key = DeriveKey(keyText);
    unsigned long long written = 0;
    // The additional data must be the same single format byte that was given when enciphering, or
    // the tag does not verify.
    const int result = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &written, nullptr, raw + 1 + kNonceSize,
        bytes.size() - 1 - kNonceSize, raw, 1, raw + 1, key.data());
    sodium_memzero(key.data(), key.size());
    if (result != 0)
        return {};
    plain.resize(written);
    return plain;
}

}  // namespace tessarin
