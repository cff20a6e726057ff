#pragma once
// The symmetric cipher of the remembered-login files.
//
// Selector 1 is authenticated encryption: a 256-bit key derived from the key text with BLAKE2b
// (keyed by a fixed context), XChaCha20-Poly1305 with a fresh random nonce on every call. The
// enciphered form is one format byte, the 24-byte nonce and the cipher text with its 16-byte tag.
// Anything that does not verify under the key text deciphers to empty bytes, so a damaged file or
// one written under another key gives nothing rather than garbage.

#include "platform/Types.h"

namespace tessarin {

// The only selector the program uses.
inline constexpr int kCipherSelector = 1;

// The enciphered form of bytes; empty for an unknown selector or when the cipher library cannot
// start.
Bytes EncipherBytes(const Bytes& bytes, const Text& keyText, int selector);
// The plain bytes of an enciphered form made with the same key text and selector; empty for
// anything that fails to verify (another key, a changed byte, a cut or foreign form).
Bytes DecipherBytes(const Bytes& bytes, const Text& keyText, int selector);

}  // namespace tessarin
