/*
 * Converts between UTF-8 and the UTF-16 units that string values hold, and compares a held name
 * with UTF-8 text without building a second string. Storing and comparing share one decoder for
 * multi-byte sequences, so a name stored from some bytes equals those same bytes even when they
 * are ill-formed. Bad input is not reported in either direction: it turns into U+FFFD.
 */
#include <cstring>

#include "json/JsonDocument.h"

namespace tessarin::json_detail {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

inline bool InRange(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

}  // namespace

// Needs p != end on entry, because the lead byte is read unchecked. It moves p on by at least one
// byte, so the callers' loops end. E2 82 AC gives 0x02, then 0x82, then 0x20AC.
char32_t DecodeOne(const unsigned char*& p, const unsigned char* end) {
    unsigned char c = *p++;
    if (c < 0x80)
        return c;
    // The allowed range of the second byte depends on the lead (no overlongs, no surrogates,
    // nothing past U+10FFFF); a byte out of range ends the ill-formed subsequence before it.
    int more;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (InRange(c, 0xC2, 0xDF)) {
        more = 1;
        cp = c & 0x1F;
    } else if (InRange(c, 0xE0, 0xEF)) {
        more = 2;
        cp = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (InRange(c, 0xF0, 0xF4)) {
        more = 3;
        cp = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < more; ++i) {
        // The offending byte stays unread and starts the next call: E0 80 stops at 80, which then
        // gives a second U+FFFD of its own.
        if (p == end || !InRange(*p, lo, hi))
            return kReplacement;
        cp = (cp << 6) | (*p++ & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

// out needs room for utf8.size() units: no sequence, well-formed or not, gives more units than it
// has bytes.
size_t DecodeUtf8(std::string_view utf8, char16_t* out) {
    auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    auto* end = p + utf8.size();
    char16_t* o = out;
    while (p != end) {
        if (*p < 0x80) {
            *o++ = *p++;
            continue;
        }
        char32_t cp = DecodeOne(p, end);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
    }
    return static_cast<size_t>(o - out);
}

void AppendUtf8(const char16_t* units, size_t count, std::string& out) {
    size_t pos = out.size();
    // Three bytes per unit is the worst case, since a surrogate pair takes four for its two units;
    // the last resize cuts the excess.
    out.resize(pos + count * 3);
    char* o = out.data() + pos;
    for (size_t i = 0; i < count; ++i) {
        char32_t u = units[i];
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the ++i consumes the
                // low half.
                char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
                *o++ = static_cast<char>(0xF0 | (cp >> 18));
                *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (cp & 0x3F));
                continue;
            }
            u = kReplacement;
        }
        if (u < 0x800) {
            *o++ = static_cast<char>(0xC0 | (u >> 6));
        } else {
            *o++ = static_cast<char>(0xE0 | (u >> 12));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        *o++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

Value MakeString(Arena& arena, std::string_view utf8) {
    Value v = Value::Of(Kind::String);
    if (utf8.empty()) {
        v.chars = nullptr;
        return v;
    }
    auto* buffer = static_cast<char16_t*>(arena.Allocate(utf8.size() * sizeof(char16_t)));
    size_t n = DecodeUtf8(utf8, buffer);
    // Multi-byte text leaves part of the buffer unused, so the tail goes back to the arena.
    arena.Shrink(buffer, utf8.size() * sizeof(char16_t), n * sizeof(char16_t));
    v.chars = buffer;
    v.size = static_cast<uint32_t>(n);
    return v;
}

bool NameEquals(const Value& name, std::string_view utf8) {
    auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    auto* end = p + utf8.size();
    const char16_t* u = name.chars;
    const char16_t* uend = u + name.size;
    while (p != end) {
        if (u == uend)
            return false;
        if (*p < 0x80) {
            if (*u++ != *p++)
                return false;
            continue;
        }
        char32_t cp = DecodeOne(p, end);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // The check at the top of the loop promises only one unit, and a pair needs two.
            if (uend - u < 2 || u[0] != 0xD800 + (cp >> 10) || u[1] != 0xDC00 + (cp & 0x3FF))
                return false;
            u += 2;
        } else if (*u++ != cp) {
            return false;
        }
    }
    // Units left over mean that utf8 is only a prefix of the name.
    return u == uend;
}

}  // namespace tessarin::json_detail
