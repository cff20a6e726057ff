/*
 * Converts between numbers, bytes and texts, and cuts texts by byte position. The functions share
 * no state and report no errors: input they cannot use gives an empty text, zero, a clamped number
 * or a replacement character. The number parsers read a leading part and ignore what follows, so
 * "12ab" reads as 12.
 */
#include "platform/TextConvert.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tessarin {

Text ConvertToText(const Bytes& bytes) {
    return bytes;
}

Text ConvertToText(std::int64_t number) {
    return std::to_string(number);
}

Text ConvertToText(double number) {
    char buffer[64];
    // to_chars writes no terminating null, so the text is built from the range up to end. The
    // shortest form of a double fits well within 64 bytes.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc())
        return {};
    return Text(buffer, end);
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0 when it is malformed.
size_t SequenceLength(const Bytes& text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes, so
    // none of them counts as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The sequence must fit before its later bytes are read; a character cut off by the end of the
    // text is malformed.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

size_t SkipBlanks(const Text& text, size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return i;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

Text Utf8ToText(const Bytes& bytes) {
    size_t i = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    Text text;
    text.reserve(bytes.size() - i);
    while (i < bytes.size()) {
        size_t length = SequenceLength(bytes, i);
        // Only one byte is skipped, so a valid character right after a broken one is kept: E2 82
        // 41 gives U+FFFD twice, then "A".
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(bytes, i, length);
            i += length;
        }
    }
    return text;
}

Bytes TextToBytes(const Text& text) {
    return text;
}

std::vector<Text> SplitText(const Text& text, const Text& separator) {
    std::vector<Text> pieces;
    if (text.empty())
        return pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    // After a separator at the very end, start equals the length, where substr is still valid and
    // gives a last empty piece: "a." gives "a" and "".
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == Text::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::int32_t ToInteger(const Text& text) {
    size_t i = SkipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // 2147483648 is the magnitude of the lowest 32-bit value, so one limit serves both signs, and
    // the positive result is held one lower at the end. Clamping after each digit keeps value * 10
    // + 9 far within 64 bits.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit)
            value = kLimit;  // stays clamped; further digits change nothing
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

float ToFloat32(const Text& text) {
    size_t i = SkipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // from_chars takes no sign of its own beyond "-", and needs at least one digit.
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    float value = 0.0f;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (end == first)
        return 0.0f;
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for single precision: the nearest representable extreme.
        double wide = std::strtod(Text(first, end).c_str(), nullptr);
        // from_chars reports both cases with the same error, so the size read as a double tells
        // them apart: 1e40 becomes infinity and 1e-50 becomes 0.
        value = std::fabs(wide) > 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (error != std::errc()) {
        return 0.0f;
    }
    return negative ? -value : value;
}

Text LeftText(const Text& text, std::int64_t count) {
    if (count <= 0)
        return {};
    // The smaller number is chosen in 64 bits before the cast. The cut goes by bytes, so it can
    // split a multi-byte character.
    return text.substr(0, static_cast<size_t>(std::min<std::int64_t>(count, GetTextLength(text))));
}

Text RightText(const Text& text, std::int64_t count) {
    if (count <= 0)
        return {};
    size_t n = static_cast<size_t>(std::min<std::int64_t>(count, GetTextLength(text)));
    // n is at most the length, so the subtraction cannot wrap below zero.
    return text.substr(text.size() - n);
}

double Power(double base, double exponent) {
    return std::pow(base, exponent);
}

}  // namespace tessarin
