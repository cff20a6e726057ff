#pragma once
// Text and number conversions. Texts are UTF-8 (the system code page); lengths and positions
// count bytes.

#include <cstdint>
#include <vector>

#include "platform/Types.h"

namespace tessarin {

// The bytes unchanged as a text.
Text ConvertToText(const Bytes& bytes);
inline Text ConvertToText(const char* text) {
    return text ? Text(text) : Text();
}
// A whole number as decimal text.
Text ConvertToText(std::int64_t number);
inline Text ConvertToText(int number) {
    return ConvertToText(static_cast<std::int64_t>(number));
}
// A number as the shortest decimal text that reads back as the same double ("2.5", "3").
Text ConvertToText(double number);

// UTF-8 bytes as a text: a leading byte-order mark is dropped and every malformed sequence
// becomes U+FFFD, so the result is always valid UTF-8.
Text Utf8ToText(const Bytes& bytes);
// The text's bytes.
Bytes TextToBytes(const Text& text);

// Every piece of text between separators, in order; an empty text gives no pieces, and an empty
// separator gives the whole text as one piece. "a..b" gives "a", "", "b".
std::vector<Text> SplitText(const Text& text, const Text& separator);

// The leading decimal whole number after optional blanks and a sign; 0 when there is none.
// Values beyond 32 bits are clamped to the nearest 32-bit value.
std::int32_t ToInteger(const Text& text);
// The leading decimal number (digits, an optional "." and fraction, an optional exponent) after
// optional blanks and a sign, rounded to single precision; 0 when there is none ("." alone).
float ToFloat32(const Text& text);

// The number of bytes of the text.
inline std::int64_t GetTextLength(const Text& text) {
    return static_cast<std::int64_t>(text.size());
}
// The first count bytes (all when count exceeds the length, none when count <= 0).
Text LeftText(const Text& text, std::int64_t count);
// The last count bytes (all when count exceeds the length, none when count <= 0).
Text RightText(const Text& text, std::int64_t count);
// base raised to exponent, in double precision.
double Power(double base, double exponent);

}  // namespace tessarin
