// The serialised form: compact, members in member order, a fixed set of escaped characters and
// the ECMAScript Number-to-String form of numbers. Iterative, so any depth can be written.

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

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
    t.code['\b'] = 'b';
    t.code['\t'] = 't';
    t.code['\n'] = 'n';
    t.code['\f'] = 'f';
    t.code['\r'] = 'r';
    t.code['"'] = '"';
    t.code['\\'] = '\\';
    return t;
}();

inline bool EscapedAbove7F(char16_t u) {
    return u <= 0x9F || u == 0xAD || (u >= 0x600 && u <= 0x604) || u == 0x70F || u == 0x17B4 ||
           u == 0x17B5 || (u >= 0x200C && u <= 0x200F) || (u >= 0x2028 && u <= 0x202F) ||
           (u >= 0x2060 && u <= 0x206F) || u == 0xFEFF || u >= 0xFFF0;
}

inline char* WriteUnicodeEscape(char* o, char16_t u) {
    o[0] = '\\';
    o[1] = 'u';
    o[2] = kHex[(u >> 12) & 0xF];
    o[3] = kHex[(u >> 8) & 0xF];
    o[4] = kHex[(u >> 4) & 0xF];
    o[5] = kHex[u & 0xF];
    return o + 6;
}

void AppendString(const char16_t* s, uint32_t n, std::string& out) {
    // Worst case six bytes per unit (\uxxxx); a pair takes four bytes for two units.
    size_t pos = out.size();
    out.resize(pos + size_t{n} * 6 + 2);
    char* o = out.data() + pos;
    *o++ = '"';
    for (uint32_t i = 0; i < n; ++i) {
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
    out.resize(static_cast<size_t>(o - out.data()));
}

void AppendScalar(const Value& v, std::string& out) {
    switch (v.kind) {
        case Kind::Null:
            out.append("null", 4);
            break;
        case Kind::False:
            out.append("false", 5);
            break;
        case Kind::True:
            out.append("true", 4);
            break;
        case Kind::Number:
            AppendNumber(v.number, out);
            break;
        case Kind::String:
            AppendString(v.chars, v.size, out);
            break;
        case Kind::Array:
            out.append("[]", 2);
            break;
        case Kind::Object:
            out.append("{}", 2);
            break;
    }
}

}  // namespace

void AppendNumber(double d, std::string& out) {
    if (!std::isfinite(d)) {
        out.append("null", 4);
        return;
    }
    char buffer[40];
    if (d == 0) {
        out.push_back('0');  // negative zero too
        return;
    }
    if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(d));
        out.append(buffer, r.ptr);
        return;
    }
    // Shortest round-trip digits in the form d.ddde±x, then laid out by the ECMAScript rules.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    const char* p = buffer;
    const char* end = r.ptr;
    if (*p == '-') {
        out.push_back('-');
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
        out.append(digits, static_cast<size_t>(k));
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, static_cast<size_t>(n));
        out.push_back('.');
        out.append(digits + n, static_cast<size_t>(k - n));
    } else if (-6 < n && n <= 0) {
        out.append("0.", 2);
        out.append(static_cast<size_t>(-n), '0');
        out.append(digits, static_cast<size_t>(k));
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits + 1, static_cast<size_t>(k - 1));
        }
        out.push_back('e');
        out.push_back(n - 1 < 0 ? '-' : '+');
        int a = n - 1 < 0 ? 1 - n : n - 1;
        auto rr = std::to_chars(buffer, buffer + sizeof buffer, a);
        out.append(buffer, rr.ptr);
    }
}

void Serialise(const Value& value, std::string& out) {
    if ((value.kind != Kind::Array && value.kind != Kind::Object) || value.size == 0) {
        AppendScalar(value, out);
        return;
    }
    struct Open {
        const Value* container;
        uint32_t next;
    };
    std::vector<Open> open;
    open.reserve(16);
    open.push_back({&value, 0});
    out.push_back(value.kind == Kind::Array ? '[' : '{');
    while (!open.empty()) {
        Open& top = open.back();
        const Value& c = *top.container;
        bool isObject = c.kind == Kind::Object;
        if (top.next == c.size) {
            out.push_back(isObject ? '}' : ']');
            open.pop_back();
            continue;
        }
        if (top.next > 0)
            out.push_back(',');
        const Value* v;
        if (isObject) {
            const Member& m = c.members[top.next];
            AppendString(m.name.chars, m.name.size, out);
            out.push_back(':');
            v = &m.value;
        } else {
            v = &c.items[top.next];
        }
        ++top.next;
        if ((v->kind == Kind::Array || v->kind == Kind::Object) && v->size > 0) {
            out.push_back(v->kind == Kind::Array ? '[' : '{');
            open.push_back({v, 0});  // may move the vector: top is not used after this
        } else {
            AppendScalar(*v, out);
        }
    }
}

}  // namespace tessarin::json_detail
