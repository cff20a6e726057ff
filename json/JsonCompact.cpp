// Replaced values stay in a document's arena until the document is released; a long-lived
// document that is changed again and again would grow without end. When the arena has grown
// well past what the document still holds, the document is copied afresh.

#include <cstring>
#include <vector>

#include "json/JsonDocument.h"

namespace tessarin::json_detail {

namespace {

size_t Rounded(size_t bytes) {
    return (bytes + 7) & ~size_t{7};
}

size_t LiveBytes(const Value& root) {
    size_t total = 0;
    std::vector<const Value*> work{&root};
    while (!work.empty()) {
        const Value* v = work.back();
        work.pop_back();
        switch (v->kind) {
            case Kind::String:
                total += Rounded(v->size * sizeof(char16_t));
                break;
            case Kind::Array:
                total +=
                    Rounded(size_t{v->grown ? RoundCapacity(v->size) : v->size} * sizeof(Value));
                for (uint32_t i = 0; i < v->size; ++i)
                    work.push_back(&v->items[i]);
                break;
            case Kind::Object:
                total +=
                    Rounded(size_t{v->grown ? RoundCapacity(v->size) : v->size} * sizeof(Member));
                for (uint32_t i = 0; i < v->size; ++i) {
                    work.push_back(&v->members[i].name);
                    work.push_back(&v->members[i].value);
                }
                break;
            default:
                break;
        }
    }
    return total;
}

// A copy of value whose strings, elements and members all live in arena. Iterative: each value
// on the work list is already in its new place but still points at its old contents.
Value CopyInto(const Value& value, Arena& arena) {
    Value root = value;
    std::vector<Value*> work{&root};
    while (!work.empty()) {
        Value* v = work.back();
        work.pop_back();
        switch (v->kind) {
            case Kind::String:
                if (v->size > 0) {
                    auto* chars =
                        static_cast<char16_t*>(arena.Allocate(v->size * sizeof(char16_t)));
                    std::memcpy(chars, v->chars, v->size * sizeof(char16_t));
                    v->chars = chars;
                }
                break;
            case Kind::Array:
                if (v->size > 0) {
                    auto* items = static_cast<Value*>(arena.Allocate(v->size * sizeof(Value)));
                    std::memcpy(static_cast<void*>(items), v->items, v->size * sizeof(Value));
                    v->items = items;
                    for (uint32_t i = 0; i < v->size; ++i)
                        work.push_back(&items[i]);
                }
                v->grown = false;
                break;
            case Kind::Object:
                if (v->size > 0) {
                    auto* members = static_cast<Member*>(arena.Allocate(v->size * sizeof(Member)));
                    std::memcpy(static_cast<void*>(members), v->members, v->size * sizeof(Member));
                    v->members = members;
                    for (uint32_t i = 0; i < v->size; ++i) {
                        work.push_back(&members[i].name);
                        work.push_back(&members[i].value);
                    }
                }
                v->grown = false;
                break;
            default:
                break;
        }
    }
    return root;
}

}  // namespace

void CompactIfWasteful(Value& root, Arena& arena, size_t& nextCheck) {
    if (arena.BlockBytes() < nextCheck)
        return;
    size_t live = LiveBytes(root);
    if (live * 2 < arena.BlockBytes()) {
        Arena spare;
        Value copy = CopyInto(root, spare);
        arena.Release();
        root = CopyInto(copy, arena);
    }
    // Checked again only after as much growth again: the traversal stays amortised.
    nextCheck = std::max(kFirstCompactCheck, arena.BlockBytes() + 2 * live);
}

}  // namespace tessarin::json_detail
