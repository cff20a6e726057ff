// The reader: strict RFC 8259, iterative (an explicit stack of open containers, so deep input
// cannot exhaust the call stack), values built straight into the document's arena.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "json/JsonDocument.h"

namespace tessarin::json_detail {

namespace {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// When from_chars reports a number out of range, tells overflow (infinite) from underflow
// (zero) by the decimal exponent of its first significant digit.
bool Overflows(const char* p, const char* end) {
    if (*p == '-')
        ++p;
    long long position = 0;  // exponent of the first significant digit, before the 'e' part
    bool seen = false;
    long long integerDigits = 0;
    for (; p != end && IsDigit(*p); ++p) {
        if (seen || *p != '0') {
            seen = true;
            ++integerDigits;
        }
    }
    if (seen) {
        position = integerDigits - 1;
    } else if (p != end && *p == '.') {
        long long zeros = 0;
        for (++p; p != end && *p == '0'; ++p)
            ++zeros;
        position = -zeros - 1;
    }
    while (p != end && *p != 'e' && *p != 'E')
        ++p;
    long long exponent = 0;
    if (p != end) {
        ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p != end; ++p) {
            if (exponent < 100000000)
                exponent = exponent * 10 + (*p - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    return position + exponent > 0;
}

uint64_t HashSeed() {
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t{device()} << 32) | device();
    }();
    return seed;
}

inline bool IsPlainByte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Copies the plain bytes at the start of the next eight, widened; returns how many.
inline int PlainRun8(const unsigned char* p, char16_t* o) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t q = w ^ 0x2222222222222222ull;
    uint64_t x = w ^ 0x5C5C5C5C5C5C5C5Cull;
    uint64_t special = (w | ((w - 0x2020202020202020ull) & ~w) |
                        ((q - 0x0101010101010101ull) & ~q) | ((x - 0x0101010101010101ull) & ~x)) &
                       0x8080808080808080ull;
    // The lowest flag is exact (borrows only run upwards).
    int plain = special == 0 ? 8 : std::countr_zero(special) >> 3;
    for (int i = 0; i < 8; ++i)
        o[i] = p[i];  // the units past the plain ones are overwritten later
    return plain;
}

// The same for the next sixteen bytes.
inline int PlainRun16(const unsigned char* p, char16_t* o) {
#ifdef __SSE2__
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A high byte is negative as a signed byte, so it fails the test against 0x1f too.
    __m128i plainBytes = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                                          _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plainBytes));
    __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
    return std::countr_zero(~mask | 0x10000u);  // 16 when all are plain
#else
    int run = PlainRun8(p, o);
    return run < 8 ? run : 8 + PlainRun8(p + 8, o + 8);
#endif
}

struct Frame {
    size_t start;  // first slot of this container on the value stack
    bool object;
};

class Reader {
  public:
    Reader(std::string_view text, Arena& arena)
        : p_(text.data()), end_(text.data() + text.size()), arena_(arena) {}

    bool Run(Value& out);

  private:
    void SkipBlanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool ReadString(Value& out);
    bool ReadNumber(Value& out);
    bool ReadLiteral(const char* word, size_t length, Kind kind, Value& out);
    bool CloseArray(const Frame& frame);
    bool CloseObject(const Frame& frame);
    void RemoveDuplicates(Member* members, uint32_t& count);

    const char* p_;
    const char* end_;
    Arena& arena_;
    std::vector<Value>& stack_ = Stack();

    static std::vector<Value>& Stack() {
        // Reused between texts on this thread: a parse then allocates only in the arena.
        thread_local std::vector<Value> stack;
        return stack;
    }
};

bool Reader::ReadLiteral(const char* word, size_t length, Kind kind, Value& out) {
    if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0)
        return false;
    p_ += length;
    out = Value::Of(kind);
    return true;
}

bool Reader::ReadNumber(Value& out) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative)
        ++p_;
    if (p_ == end_)
        return false;
    // Every digit goes into the mantissa (wrapping past 19 digits, when the fast path below is
    // not taken anyway); leading zeros add nothing to it.
    uint64_t mantissa = 0;
    const char* first = p_;
    int leadingZeros = 0;
    int fractionDigits = 0;
    if (*p_ == '0') {
        ++p_;
        leadingZeros = 1;
    } else if (*p_ >= '1' && *p_ <= '9') {
        while (p_ != end_ && IsDigit(*p_))
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p_++ - '0');
    } else {
        return false;
    }
    int integerDigits = static_cast<int>(p_ - first);
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !IsDigit(*p_))
            return false;
        const char* fraction = p_;
        if (leadingZeros == 1) {
            while (p_ != end_ && *p_ == '0')
                ++p_;
            leadingZeros += static_cast<int>(p_ - fraction);
        }
        while (p_ != end_ && IsDigit(*p_))
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p_++ - '0');
        fractionDigits = static_cast<int>(p_ - fraction);
    }
    int significant = integerDigits + fractionDigits - leadingZeros;
    int exponent = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        bool negativeExponent = false;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
            negativeExponent = *p_++ == '-';
        if (p_ == end_ || !IsDigit(*p_))
            return false;
        while (p_ != end_ && IsDigit(*p_)) {
            if (exponent < 100000)
                exponent = exponent * 10 + (*p_ - '0');
            ++p_;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    // At most 15 significant digits and a power of ten up to 22 are both exact in a double, so
    // one multiplication or division rounds correctly.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    int scale = exponent - fractionDigits;
    if (significant <= 15 && scale >= -22 && scale <= 22) {
        double d = static_cast<double>(mantissa);
        d = scale < 0 ? d / kPowers[-scale] : d * kPowers[scale];
        out = Value::Number(negative ? -d : d);
        return true;
    }
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_MSC_VER)
    // Up to 19 digits are exact in the 64-bit mantissa of the x87 extended type, and so are the
    // powers of ten up to 27. Rounding that one result to double is right unless it lies on a
    // midpoint between two doubles (its low 11 bits 0x400); that rare case goes the long way.
    static_assert(std::numeric_limits<long double>::digits == 64);
    static constexpr long double kLongPowers[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                                  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                                  1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                                  1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    if (significant <= 19 && scale >= -27 && scale <= 27 && mantissa != 0) {
        long double m = static_cast<long double>(mantissa);
        long double r = scale < 0 ? m / kLongPowers[-scale] : m * kLongPowers[scale];
        uint64_t bits;
        std::memcpy(&bits, &r, sizeof bits);  // the explicit 64-bit mantissa
        uint64_t low = bits & 0x7FF;
        if (low < 0x3FF || low > 0x401) {
            double d = static_cast<double>(r);
            out = Value::Number(negative ? -d : d);
            return true;
        }
    }
#endif
    double d = 0;
    auto result = std::from_chars(start, p_, d, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        d = Overflows(start, p_) ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative)
            d = -d;
    } else if (result.ec != std::errc() || result.ptr != p_) {
        return false;
    }
    out = Value::Number(d);
    return true;
}

bool Reader::ReadString(Value& out) {
    // One pass: units go straight into the free space of the arena's current block, which is
    // taken for good once the closing quote is found.
    auto* p = reinterpret_cast<const unsigned char*>(p_) + 1;  // after the opening quote
    auto* end = reinterpret_cast<const unsigned char*>(end_);
    size_t available;
    auto* buffer = static_cast<char16_t*>(arena_.OpenSpan(64, available));
    char16_t* limit = buffer + available / sizeof(char16_t) - 16;  // room for one step
    char16_t* o = buffer;
    for (;;) {
        if (o >= limit) {
            // Continue in a larger span; what was written moves along.
            size_t used = static_cast<size_t>(o - buffer);
            auto* larger = static_cast<char16_t*>(
                arena_.OpenSpan((used * 2 + 64) * sizeof(char16_t), available));
            std::memcpy(larger, buffer, used * sizeof(char16_t));
            buffer = larger;
            o = buffer + used;
            limit = buffer + available / sizeof(char16_t) - 16;
        }
        // Runs of plain ASCII (no quote, backslash, control character or high bit) go several
        // bytes at a time; tried only where a plain byte comes next, so that text of other
        // scripts does not pay for the attempt.
        if (p != end && IsPlainByte(*p)) {
            size_t left = static_cast<size_t>(end - p);
            int run = left >= 16 ? PlainRun16(p, o) : left >= 8 ? PlainRun8(p, o) : 0;
            o += run;
            p += run;
            if (run == 16 || (run == 8 && left < 16))
                continue;
        }
        if (p == end)
            return false;
        unsigned char c = *p;
        if (c == '"')
            break;
        if (c >= 0x20 && c != '\\' && c < 0x80) {
            *o++ = c;
            ++p;
            continue;
        }
        if (c < 0x20)
            return false;
        if (c >= 0x80) {
            // The common well-formed two- and three-byte forms inline, the rest through DecodeOne.
            if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                *o++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
                continue;
            }
            if (c >= 0xE1 && c <= 0xEF && c != 0xED && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                (p[2] & 0xC0) == 0x80) {
                *o++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) |
                                             (p[2] & 0x3F));
                p += 3;
                continue;
            }
            const unsigned char* q = p;  // p itself stays in a register
            char32_t cp = DecodeOne(q, end);
            p = q;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                *o++ = static_cast<char16_t>(cp);
            }
            continue;
        }
        // A backslash.
        if (end - p < 2)
            return false;
        p += 2;
        switch (p[-1]) {
            case '"':
                *o++ = u'"';
                break;
            case '\\':
                *o++ = u'\\';
                break;
            case '/':
                *o++ = u'/';
                break;
            case 'b':
                *o++ = u'\b';
                break;
            case 'f':
                *o++ = u'\f';
                break;
            case 'n':
                *o++ = u'\n';
                break;
            case 'r':
                *o++ = u'\r';
                break;
            case 't':
                *o++ = u'\t';
                break;
            case 'u': {
                if (end - p < 4)
                    return false;
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    int h = HexDigit(static_cast<char>(p[i]));
                    if (h < 0)
                        return false;
                    unit = unit * 16 + h;
                }
                p += 4;
                // One code unit as it stands: an escaped pair forms one character, a lone
                // surrogate stays a lone code unit.
                *o++ = static_cast<char16_t>(unit);
                break;
            }
            default:
                return false;
        }
    }
    size_t used = static_cast<size_t>(o - buffer);
    if (used > UINT32_MAX)
        return false;  // beyond what a string can hold
    arena_.CloseSpan(buffer, used * sizeof(char16_t));
    out = Value::Of(Kind::String);
    out.chars = buffer;
    out.size = static_cast<uint32_t>(used);
    p_ = reinterpret_cast<const char*>(p) + 1;
    return true;
}

bool Reader::CloseArray(const Frame& frame) {
    size_t count = stack_.size() - frame.start;
    if (count > UINT32_MAX)
        return false;  // more elements than an array can count
    Value array = Value::Of(Kind::Array);
    array.items = nullptr;
    if (count > 0) {
        array.items = static_cast<Value*>(arena_.Allocate(count * sizeof(Value)));
        std::memcpy(static_cast<void*>(array.items), stack_.data() + frame.start,
                    count * sizeof(Value));
    }
    array.size = static_cast<uint32_t>(count);
    stack_.resize(frame.start);
    stack_.push_back(array);
    return true;
}

void Reader::RemoveDuplicates(Member* members, uint32_t& count) {
    // The later value wins and takes the place of the first occurrence; later copies are marked
    // by a null name and dropped.
    auto same = [](const Value& a, const Value& b) {
        return a.size == b.size &&
               (a.size == 0 || (a.chars[0] == b.chars[0] &&
                                std::memcmp(a.chars, b.chars, a.size * sizeof(char16_t)) == 0));
    };
    bool any = false;
    if (count <= 12) {
        for (uint32_t i = 1; i < count; ++i) {
            for (uint32_t j = 0; j < i; ++j) {
                if (members[j].name.kind == Kind::String &&
                    same(members[j].name, members[i].name)) {
                    members[j].value = members[i].value;
                    members[i].name.kind = Kind::Null;
                    any = true;
                    break;
                }
            }
        }
    } else {
        // Open addressing over the members' indices.
        uint32_t local[128];
        thread_local std::vector<uint32_t> large;
        size_t slots = 16;
        while (slots < size_t{count} * 2)
            slots *= 2;
        uint32_t* table = local;
        if (slots > 128) {
            large.assign(slots, 0);
            table = large.data();
        } else {
            std::memset(local, 0, slots * sizeof(uint32_t));
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Value& name = members[i].name;
            // Every unit counts, and the seed differs between runs, so that crafted names cannot
            // be made to collide; four units at a time.
            uint64_t h = HashSeed() ^ (name.size * 0x9E3779B97F4A7C15ull);
            uint32_t k = 0;
            for (; k + 4 <= name.size; k += 4) {
                uint64_t chunk;
                std::memcpy(&chunk, name.chars + k, sizeof chunk);
                h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
                h ^= h >> 32;
            }
            for (; k < name.size; ++k)
                h = (h ^ name.chars[k]) * 0xC4CEB9FE1A85EC53ull;
            h ^= h >> 29;
            auto hash = static_cast<uint32_t>(h);
            for (size_t slot = hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
                if (table[slot] == 0) {
                    table[slot] = i + 1;
                    break;
                }
                Member& first = members[table[slot] - 1];
                if (same(first.name, name)) {
                    first.value = members[i].value;
                    members[i].name.kind = Kind::Null;
                    any = true;
                    break;
                }
            }
        }
        if (large.capacity() > 65536)
            std::vector<uint32_t>().swap(large);
    }
    if (!any)
        return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (members[i].name.kind == Kind::String)
            members[kept++] = members[i];
    }
    count = kept;
}

bool Reader::CloseObject(const Frame& frame) {
    if ((stack_.size() - frame.start) / 2 > UINT32_MAX)
        return false;
    auto count = static_cast<uint32_t>((stack_.size() - frame.start) / 2);
    Value object = Value::Of(Kind::Object);
    object.members = nullptr;
    if (count > 0) {
        object.members = static_cast<Member*>(arena_.Allocate(count * sizeof(Member)));
        std::memcpy(static_cast<void*>(object.members), stack_.data() + frame.start,
                    count * sizeof(Member));
        RemoveDuplicates(object.members, count);
    }
    object.size = count;
    stack_.resize(frame.start);
    stack_.push_back(object);
    return true;
}

bool Reader::Run(Value& out) {
    static_assert(sizeof(Member) == 2 * sizeof(Value));
    Frame frames[kMaxDepth];
    int depth = 0;
    stack_.clear();
    bool ok = false;
    for (;;) {
        // A value is expected here.
        SkipBlanks();
        if (p_ == end_)
            break;
        char c = *p_;
        if (c == '{' || c == '[') {
            if (depth == kMaxDepth)
                break;
            bool object = c == '{';
            frames[depth++] = Frame{stack_.size(), object};
            ++p_;
            SkipBlanks();
            if (p_ != end_ && *p_ == (object ? '}' : ']')) {
                ++p_;
                --depth;
                if (!(object ? CloseObject(frames[depth]) : CloseArray(frames[depth])))
                    break;
            } else if (object) {
                // Values are read straight into their slot on the stack.
                if (p_ == end_ || *p_ != '"' || !ReadString(stack_.emplace_back()))
                    break;
                SkipBlanks();
                if (p_ == end_ || *p_ != ':')
                    break;
                ++p_;
                continue;
            } else {
                continue;
            }
        } else {
            bool read;
            Value& v = stack_.emplace_back();
            switch (c) {
                case '"':
                    read = ReadString(v);
                    break;
                case 't':
                    read = ReadLiteral("true", 4, Kind::True, v);
                    break;
                case 'f':
                    read = ReadLiteral("false", 5, Kind::False, v);
                    break;
                case 'n':
                    read = ReadLiteral("null", 4, Kind::Null, v);
                    break;
                default:
                    read = (c == '-' || IsDigit(c)) && ReadNumber(v);
                    break;
            }
            if (!read)
                break;
        }
        // After a value: close containers or move on to the next element.
        bool next = false;
        bool bad = false;
        while (depth > 0) {
            SkipBlanks();
            if (p_ == end_) {
                bad = true;
                break;
            }
            Frame& frame = frames[depth - 1];
            char d = *p_++;
            if (d == ',') {
                if (frame.object) {
                    SkipBlanks();
                    if (p_ == end_ || *p_ != '"' || !ReadString(stack_.emplace_back())) {
                        bad = true;
                        break;
                    }
                    SkipBlanks();
                    if (p_ == end_ || *p_ != ':') {
                        bad = true;
                        break;
                    }
                    ++p_;
                }
                next = true;
                break;
            }
            if (d != (frame.object ? '}' : ']')) {
                bad = true;
                break;
            }
            --depth;
            if (!(frame.object ? CloseObject(frame) : CloseArray(frame))) {
                bad = true;
                break;
            }
        }
        if (bad)
            break;
        if (next)
            continue;
        SkipBlanks();
        ok = p_ == end_;
        break;
    }
    if (ok)
        out = stack_.back();
    stack_.clear();
    if (stack_.capacity() > 65536)
        std::vector<Value>().swap(stack_);
    return ok;
}

}  // namespace

bool ParseText(std::string_view text, Arena& arena, Value& out) {
    Reader reader(text, arena);
    return reader.Run(out);
}

}  // namespace tessarin::json_detail
