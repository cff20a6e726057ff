#pragma once
// Private to json/: the in-memory form of a document. Every value of one document lives in that
// document's arena, so building a document costs a few bump allocations and releasing it costs
// nothing per value (and no recursion, however deep it is).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/JsonObject.h"

// Under AddressSanitizer the free parts of the arena are poisoned, so that a write past a value
// is caught although it stays inside a block.
#if defined(__SANITIZE_ADDRESS__)
#define TESSARIN_JSON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARIN_JSON_ASAN 1
#endif
#endif
#ifdef TESSARIN_JSON_ASAN
#include <sanitizer/asan_interface.h>
#define JSON_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define JSON_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define JSON_POISON(p, n) ((void)(p), (void)(n))
#define JSON_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tessarin::json_detail {

// Deeper texts fail like any invalid text.
inline constexpr int kMaxDepth = 512;
// Setting an element past the end grows an array up to this many elements, no further.
inline constexpr uint32_t kMaxGrownSize = 1u << 20;

enum class Kind : uint8_t { Null, False, True, Number, String, Array, Object };

struct Member;

// 16 bytes, trivially copyable: the parser moves values around with memcpy.
struct Value {
    union {
        double number;
        const char16_t* chars;
        Value* items;
        Member* members;
    };
    uint32_t size;  // code units, elements or members
    Kind kind;
    bool grown;  // capacity is RoundCapacity(size), not size

    static Value Null() {
        Value v;
        v.number = 0;
        v.size = 0;
        v.kind = Kind::Null;
        v.grown = false;
        return v;
    }
    static Value Of(Kind kind) {
        Value v = Null();
        v.kind = kind;
        return v;
    }
    static Value Number(double d) {
        Value v = Of(Kind::Number);
        v.number = d;
        return v;
    }
};

struct Member {
    Value name;  // always a string
    Value value;
};

inline uint32_t RoundCapacity(uint32_t n) {
    uint64_t c = 4;
    while (c < n)
        c *= 2;
    return c > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(c);
}

// Monotonic memory: nothing is freed before Release. The first block sits inside the document so
// that a small message needs no allocation of its own.
class Arena {
  public:
    // User-provided, so that make_shared does not zero the inline block first.
    Arena() { JSON_POISON(inline_, sizeof inline_); }
    ~Arena() {
        Release();
        JSON_UNPOISON(inline_, sizeof inline_);
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* Allocate(size_t bytes) {
        bytes = (bytes + 7) & ~size_t{7};
        if (static_cast<size_t>(end_ - cur_) < bytes)
            return AllocateSlow(bytes);
        void* p = cur_;
        cur_ += bytes;
        JSON_UNPOISON(p, bytes);
        return p;
    }
    // Gives back the unused tail of the latest allocation.
    void Shrink(void* p, size_t oldBytes, size_t newBytes) {
        oldBytes = (oldBytes + 7) & ~size_t{7};
        newBytes = (newBytes + 7) & ~size_t{7};
        if (static_cast<char*>(p) + oldBytes == cur_) {
            cur_ = static_cast<char*>(p) + newBytes;
            JSON_POISON(cur_, oldBytes - newBytes);
        }
    }
    // An allocation of open length: at least atLeast bytes of the current block (or of a new
    // one), all of whose free space is offered in available. CloseSpan keeps the first used
    // bytes; until then the span is only lent, and the next OpenSpan or Allocate may reuse it.
    void* OpenSpan(size_t atLeast, size_t& available) {
        if (static_cast<size_t>(end_ - cur_) < atLeast) {
            AllocateSlow(atLeast);
            cur_ -= (atLeast + 7) & ~size_t{7};  // lent, not taken
        }
        available = static_cast<size_t>(end_ - cur_);
        JSON_UNPOISON(cur_, available);
        return cur_;
    }
    void CloseSpan(void* start, size_t used) {
        cur_ = static_cast<char*>(start) + ((used + 7) & ~size_t{7});
        JSON_POISON(cur_, static_cast<size_t>(end_ - cur_));
    }
    void Release();
    // Bytes held in blocks beyond the inline one.
    size_t BlockBytes() const { return blockBytes_; }

  private:
    void* AllocateSlow(size_t bytes);

    struct Block {
        Block* next;
        size_t size;
    };
    alignas(16) char inline_[2048];
    char* cur_ = inline_;
    char* end_ = inline_ + sizeof inline_;
    Block* blocks_ = nullptr;
    size_t nextSize_ = 8192;
    size_t blockBytes_ = 0;
};

// UTF-8 at the edges. Each maximal ill-formed subsequence of the UTF-8 input becomes one U+FFFD.
// Writes at most utf8.size() units to out; returns the count written.
size_t DecodeUtf8(std::string_view utf8, char16_t* out);
// Decodes one code point at p (p < end), advancing p; ill-formed input gives U+FFFD.
char32_t DecodeOne(const unsigned char*& p, const unsigned char* end);
// Appends units as UTF-8; a lone surrogate becomes U+FFFD.
void AppendUtf8(const char16_t* units, size_t count, std::string& out);
Value MakeString(Arena& arena, std::string_view utf8);
bool NameEquals(const Value& name, std::string_view utf8);

// Reads one JSON text into values allocated from arena; false for anything else.
bool ParseText(std::string_view text, Arena& arena, Value& out);

// Arena growth at which a document is first checked for replaced values worth dropping.
inline constexpr size_t kFirstCompactCheck = 256 * 1024;
// Copies the document afresh when most of its arena holds values that were replaced.
void CompactIfWasteful(Value& root, Arena& arena, size_t& nextCheck);

// Appends the compact serialised form of value.
void Serialise(const Value& value, std::string& out);
// Appends the ECMAScript Number-to-String form of a finite d ("null" for the others).
void AppendNumber(double d, std::string& out);

}  // namespace tessarin::json_detail

namespace tessarin {

struct JsonObject::Document {
    Document() {}
    json_detail::Arena arena;
    json_detail::Value root = json_detail::Value::Of(json_detail::Kind::Object);
    size_t nextCompactCheck = json_detail::kFirstCompactCheck;

    // After every change: replaced values must not pile up in a long-lived document.
    void Changed() { json_detail::CompactIfWasteful(root, arena, nextCompactCheck); }
};

}  // namespace tessarin
