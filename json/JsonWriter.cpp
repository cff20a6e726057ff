// The serialised form: compact, members in member order, a fixed set of escaped characters and
// the ECMAScript Number-to-String form of numbers. Iterative, so any depth can be written.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "json/JsonDocument.h"

namespace tessarin::json_detail {

namespace {

const char kHex[] = "0123456789abcdef";

// For ASCII: 0 is written as it is, 'u' as \u00xx, anything else after a backslash.
constexpr auto kAsciiEscape = [] {
    struct Table {
        char code[128];
    } t{};
    for (int c = 0; c < 0x20; ++c)
        t.code[c] = 'u';
    t.code[0x7F] = 'u';
    t.code[static_cast<unsigned char>('\b')] = 'b';
    t.code[static_cast<unsigned char>('\t')] = 't';
    t.code[static_cast<unsigned char>('\n')] = 'n';
    t.code[static_cast<unsigned char>('\f')] = 'f';
    t.code[static_cast<unsigned char>('\r')] = 'r';
    t.code[static_cast<unsigned char>('"')] = '"';
    t.code[static_cast<unsigned char>('\\')] = '\\';
    return t;
}();

inline bool EscapedAbove7F(char16_t u) {
    return u <= 0x9F || u == 0xAD || (u >= 0x600 && u <= 0x604) || u == 0x70F || u == 0x17B4 ||
           u == 0x17B5 || (u >= 0x200C && u <= 0x200F) || (u >= 0x2028 && u <= 0x202F) ||
           (u >= 0x2060 && u <= 0x206F) || u == 0xFEFF || u >= 0xFFF0;
}

// Writes straight into the string's buffer; the string is zero-filled only when it grows.
class Sink {
  public:
    explicit Sink(std::string& out) : out_(out), used_(out.size()) { out_.resize(out_.capacity()); }
    ~Sink() { out_.resize(used_); }

    // A pointer to at least n free bytes; Commit(end) records what was written.
    char* Room(size_t n) {
        if (out_.size() - used_ < n)
            out_.resize(std::max(out_.size() * 2, used_ + n));
        return out_.data() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<size_t>(end - out_.data()); }
    void Put(char c) { *Room(1) = c, ++used_; }
    void Put(const char* s, size_t n) {
        std::memcpy(Room(n), s, n);
        used_ += n;
    }

  private:
    std::string& out_;
    size_t used_;
};

inline char* WriteUnicodeEscape(char* o, char16_t u) {
    o[0] = '\\';
    o[1] = 'u';
    o[2] = kHex[(u >> 12) & 0xF];
    o[3] = kHex[(u >> 8) & 0xF];
    o[4] = kHex[(u >> 4) & 0xF];
    o[5] = kHex[u & 0xF];
    return o + 6;
}

void WriteString(const char16_t* s, uint32_t n, Sink& sink) {
    // Worst case six bytes per unit (\uxxxx); a pair takes four bytes for two units.
    char* o = sink.Room(size_t{n} * 6 + 2);
    *o++ = '"';
    for (uint32_t i = 0; i < n; ++i) {
#ifdef __SSE2__
        // Eight units at a time while they are ASCII from 0x20 to 0x7e, neither quote nor
        // backslash (saturating subtraction gives the unsigned range tests).
        // (Tried only where a plain unit comes next: text of other scripts skips the attempt.)
        while (n - i >= 8 && s[i] < 0x80 && kAsciiEscape.code[s[i]] == 0) {
            __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            __m128i zero = _mm_setzero_si128();
            __m128i inRange =
                _mm_and_si128(_mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7E)), zero),
                              _mm_cmpeq_epi16(_mm_subs_epu16(_mm_set1_epi16(0x20), units), zero));
            __m128i plainUnits =
                _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                                              _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))),
                                 inRange);
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plainUnits));
            if (mask != 0xFFFF) {
                int plain = std::countr_zero(~mask) >> 1;
                for (int k = 0; k < plain; ++k)
                    o[k] = static_cast<char>(s[i + k]);
                o += plain;
                i += plain;
                break;
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(units, units));
            o += 8;
            i += 8;
        }
#endif
        // Four units at a time while they are ASCII that needs no escape.
        while (n - i >= 4 && s[i] < 0x80 && kAsciiEscape.code[s[i]] == 0) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            constexpr uint64_t kOnes = 0x0001000100010001ull;
            constexpr uint64_t kHigh = 0x8000800080008000ull;
            uint64_t quote = w ^ (kOnes * 0x22);
            uint64_t backslash = w ^ (kOnes * 0x5C);
            uint64_t del = w ^ (kOnes * 0x7F);
            uint64_t special =
                (w & (kOnes * 0xFF80)) |
                (((w - kOnes * 0x20) & ~w & kHigh) | ((quote - kOnes) & ~quote & kHigh) |
                 ((backslash - kOnes) & ~backslash & kHigh) | ((del - kOnes) & ~del & kHigh));
            if (special != 0) {
                // The lowest flag is exact: the plain units before it go as they are.
                int plain = std::countr_zero(special) >> 4;
                for (int k = 0; k < plain; ++k)
                    o[k] = static_cast<char>(s[i + k]);
                o += plain;
                i += plain;
                break;
            }
            o[0] = static_cast<char>(s[i]);
            o[1] = static_cast<char>(s[i + 1]);
            o[2] = static_cast<char>(s[i + 2]);
            o[3] = static_cast<char>(s[i + 3]);
            o += 4;
            i += 4;
        }
        if (i == n)
            break;
        char16_t u = s[i];
        if (u < 0x80) {
            char code = kAsciiEscape.code[u];
            if (code == 0) {
                *o++ = static_cast<char>(u);
            } else if (code == 'u') {
                o = WriteUnicodeEscape(o, u);
            } else {
                o[0] = '\\';
                o[1] = code;
                o += 2;
            }
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (s[++i] - 0xDC00);
                o[0] = static_cast<char>(0xF0 | (cp >> 18));
                o[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                o[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                o[3] = static_cast<char>(0x80 | (cp & 0x3F));
                o += 4;
            } else {
                // UTF-8 cannot carry a lone surrogate; the escape keeps it exactly.
                o = WriteUnicodeEscape(o, u);
            }
            continue;
        }
        if (EscapedAbove7F(u)) {
            o = WriteUnicodeEscape(o, u);
        } else if (u < 0x800) {
            o[0] = static_cast<char>(0xC0 | (u >> 6));
            o[1] = static_cast<char>(0x80 | (u & 0x3F));
            o += 2;
        } else {
            o[0] = static_cast<char>(0xE0 | (u >> 12));
            o[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            o[2] = static_cast<char>(0x80 | (u & 0x3F));
            o += 3;
        }
    }
    *o++ = '"';
    sink.Commit(o);
}

// Writes the number form into buffer (at least 32 bytes); returns the end.
char* FormatNumber(double d, char* buffer) {
    if (!std::isfinite(d)) {
        std::memcpy(buffer, "null", 4);
        return buffer + 4;
    }
    if (d == 0) {
        *buffer = '0';  // negative zero too
        return buffer + 1;
    }
    if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
        return std::to_chars(buffer, buffer + 32, static_cast<int64_t>(d)).ptr;
    }
    // Shortest round-trip digits in the form d.ddde±x, then laid out by the ECMAScript rules.
    char sci[40];
    const char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    const char* p = sci;
    char* o = buffer;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[24];
    int k = 0;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.')
            digits[k++] = *p;
    }
    ++p;  // 'e'
    bool negative = *p == '-';
    ++p;  // the sign
    int e = 0;
    for (; p != end; ++p)
        e = e * 10 + (*p - '0');
    if (negative)
        e = -e;
    int n = e + 1;  // the value is 0.digits times 10 to the power n
    if (k <= n && n <= 21) {
        std::memcpy(o, digits, static_cast<size_t>(k));
        o += k;
        std::memset(o, '0', static_cast<size_t>(n - k));
        o += n - k;
    } else if (0 < n && n <= 21) {
        std::memcpy(o, digits, static_cast<size_t>(n));
        o += n;
        *o++ = '.';
        std::memcpy(o, digits + n, static_cast<size_t>(k - n));
        o += k - n;
    } else if (-6 < n && n <= 0) {
        *o++ = '0';
        *o++ = '.';
        std::memset(o, '0', static_cast<size_t>(-n));
        o += -n;
        std::memcpy(o, digits, static_cast<size_t>(k));
        o += k;
    } else {
        *o++ = digits[0];
        if (k > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<size_t>(k - 1));
            o += k - 1;
        }
        *o++ = 'e';
        *o++ = n - 1 < 0 ? '-' : '+';
        o = std::to_chars(o, o + 8, n - 1 < 0 ? 1 - n : n - 1).ptr;
    }
    return o;
}

void WriteScalar(const Value& v, Sink& sink) {
    switch (v.kind) {
        case Kind::Null:
            sink.Put("null", 4);
            break;
        case Kind::False:
            sink.Put("false", 5);
            break;
        case Kind::True:
            sink.Put("true", 4);
            break;
        case Kind::Number:
            sink.Commit(FormatNumber(v.number, sink.Room(40)));
            break;
        case Kind::String:
            WriteString(v.chars, v.size, sink);
            break;
        case Kind::Array:
            sink.Put("[]", 2);
            break;
        case Kind::Object:
            sink.Put("{}", 2);
            break;
    }
}

inline bool IsOpen(const Value& v) {
    return (v.kind == Kind::Array || v.kind == Kind::Object) && v.size > 0;
}

}  // namespace

void AppendNumber(double d, std::string& out) {
    char buffer[40];
    out.append(buffer, FormatNumber(d, buffer));
}

void Serialise(const Value& value, std::string& out) {
    if (!IsOpen(value) && value.kind != Kind::String) {
        // Short enough to stay in the string's own small buffer.
        char buffer[40];
        char* end = buffer;
        switch (value.kind) {
            case Kind::Null:
                end = std::copy_n("null", 4, buffer);
                break;
            case Kind::False:
                end = std::copy_n("false", 5, buffer);
                break;
            case Kind::True:
                end = std::copy_n("true", 4, buffer);
                break;
            case Kind::Number:
                end = FormatNumber(value.number, buffer);
                break;
            case Kind::Array:
                end = std::copy_n("[]", 2, buffer);
                break;
            default:
                end = std::copy_n("{}", 2, buffer);
                break;
        }
        out.append(buffer, static_cast<size_t>(end - buffer));
        return;
    }
    Sink sink(out);
    if (!IsOpen(value)) {
        WriteScalar(value, sink);
        return;
    }
    struct Open {
        const Value* container;
        uint32_t next;
    };
    // Most documents are shallow: the first levels need no allocation.
    Open shallow[32];
    std::vector<Open> deep;
    Open* open = shallow;
    size_t depth = 0, capacity = 32;
    open[depth++] = {&value, 0};
    sink.Put(value.kind == Kind::Array ? '[' : '{');
    while (depth > 0) {
        Open& top = open[depth - 1];
        const Value& c = *top.container;
        bool isObject = c.kind == Kind::Object;
        if (top.next == c.size) {
            sink.Put(isObject ? '}' : ']');
            --depth;
            continue;
        }
        if (top.next > 0)
            sink.Put(',');
        const Value* v;
        if (isObject) {
            const Member& m = c.members[top.next];
            WriteString(m.name.chars, m.name.size, sink);
            sink.Put(':');
            v = &m.value;
        } else {
            v = &c.items[top.next];
        }
        ++top.next;
        if (!IsOpen(*v)) {
            WriteScalar(*v, sink);
            continue;
        }
        sink.Put(v->kind == Kind::Array ? '[' : '{');
        if (depth == capacity) {
            if (deep.empty())
                deep.assign(shallow, shallow + depth);
            deep.resize(capacity * 2);
            capacity *= 2;
            open = deep.data();
        }
        open[depth++] = {v, 0};
    }
}

}  // namespace tessarin::json_detail
