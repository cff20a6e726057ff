/*
 * Walks textual paths such as a.b[2] through a tree of JSON values, either to read a value or to
 * find the slot where one will be set. Parsing is lazy, so a syntax error can surface after
 * earlier steps have been followed, and callers check Bad() once Next returns false. Reading
 * applies each step in turn; setting holds back the last one, which may append a member or grow an
 * array in the arena.
 */
#include "json/JsonPath.h"

#include <cstring>

namespace tessarin::json_detail {

PathSteps::PathSteps(std::string_view path, bool leadingIndex) : path_(path) {
    if (!path.empty() && path[0] == '[' && !leadingIndex)
        bad_ = true;
}

bool PathSteps::Next(Step& step) {
    // The end of the path also returns false, but leaves Bad() false.
    if (bad_ || pos_ == path_.size())
        return false;
    char c = path_[pos_];
    if (c == '.' && pos_ > 0) {
        ++pos_;  // a separator: a name must follow
    } else if (c == '[') {
        size_t p = pos_ + 1;
        uint64_t index = 0;
        size_t first = p;
        while (p < path_.size() && path_[p] >= '0' && path_[p] <= '9') {
            // Stops growing above 2^40, so the value stays far below the 64-bit limit yet above
            // any 32-bit size. The remaining digits are still consumed, so the closing bracket is
            // checked as usual.
            index = index > (uint64_t{1} << 40) ? index : index * 10 + (path_[p] - '0');
            ++p;
        }
        if (p == first || p == path_.size() || path_[p] != ']') {
            bad_ = true;
            return false;
        }
        pos_ = p + 1;
        if (pos_ < path_.size() && path_[pos_] != '.' && path_[pos_] != '[') {
            bad_ = true;
            return false;
        }
        step.isIndex = true;
        step.index = index;
        step.name = {};
        return true;
    } else if (pos_ > 0) {
        bad_ = true;  // a name right after an index step
        return false;
    }
    // Blanks inside a name stay, those around it go: "a b . c" yields "a b" and "c". The name is a
    // view into the path, so the path's text must outlive the step.
    size_t end = pos_;
    while (end < path_.size() && path_[end] != '.' && path_[end] != '[' && path_[end] != ']')
        ++end;
    if (end < path_.size() && path_[end] == ']') {
        bad_ = true;
        return false;
    }
    std::string_view name = path_.substr(pos_, end - pos_);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    if (name.empty()) {
        bad_ = true;
        return false;
    }
    pos_ = end;
    step.isIndex = false;
    step.name = name;
    step.index = 0;
    return true;
}

Value* Apply(Value& value, const Step& step) {
    if (step.isIndex) {
        if (value.kind != Kind::Array || step.index >= value.size)
            return nullptr;
        return &value.items[step.index];
    }
    if (value.kind != Kind::Object)
        return nullptr;
    for (uint32_t i = 0; i < value.size; ++i) {
        if (NameEquals(value.members[i].name, step.name))
            return &value.members[i].value;
    }
    return nullptr;
}

const Value* Select(const Value& root, std::string_view path, bool leadingIndex, bool emptyIsRoot) {
    if (path.empty())
        return emptyIsRoot ? &root : nullptr;
    PathSteps steps(path, leadingIndex);
    // Reading never changes the document; Apply takes a mutable value only to serve setting too.
    Value* current = const_cast<Value*>(&root);
    Step step;
    while (steps.Next(step)) {
        current = Apply(*current, step);
        if (current == nullptr)
            return nullptr;
    }
    // A path can go bad after its first steps have matched: "a..b" reaches a before the empty name
    // is found, and must not return a.
    return steps.Bad() ? nullptr : current;
}

namespace {

// Makes room for at least size elements of T in a container of the given current size.
template <typename T>
T* Reserve(Arena& arena, T* items, uint32_t size, bool& grown, uint32_t wanted) {
    // Capacity is not stored but derived from size: an ungrown container counts as exactly full.
    // Callers must therefore raise size only after this call. When the items move, pointers into
    // the old block no longer refer to the container.
    uint32_t capacity = grown ? RoundCapacity(size) : size;
    if (wanted <= capacity)
        return items;
    uint32_t newCapacity = RoundCapacity(wanted);
    T* fresh = static_cast<T*>(arena.Allocate(size_t{newCapacity} * sizeof(T)));
    if (size > 0)
        std::memcpy(static_cast<void*>(fresh), items, size_t{size} * sizeof(T));
    grown = true;
    return fresh;
}

}  // namespace

Value* ElementSlot(Arena& arena, Value& target, uint64_t index) {
    if (target.kind != Kind::Array)
        return nullptr;
    if (index < target.size)
        return &target.items[index];
    // Appending is always allowed; a far index would fill memory with nulls.
    if (index > target.size && index >= kMaxGrownSize)
        return nullptr;
    // Keeps index + 1 within 32 bits.
    if (index >= UINT32_MAX - 1)
        return nullptr;
    auto wanted = static_cast<uint32_t>(index + 1);
    target.items = Reserve(arena, target.items, target.size, target.grown, wanted);
    // With size 2 and index 5, slots 2 to 5 become null and size becomes 6. The loop starts at the
    // old size, so size is updated afterwards.
    for (uint32_t i = target.size; i < wanted; ++i)
        target.items[i] = Value::Null();
    target.size = wanted;
    return &target.items[index];
}

Value* SlotFor(Arena& arena, Value& root, std::string_view path) {
    if (path.empty())
        return nullptr;
    PathSteps steps(path, false);
    Step pending;
    if (!steps.Next(pending))
        return nullptr;
    Value* current = &root;
    Step step;
    // The walk runs one step behind the parser: for "a.b[3]", a and b are applied and [3] is left
    // in pending. Missing containers on the way are not created.
    while (steps.Next(step)) {
        current = Apply(*current, pending);
        if (current == nullptr)
            return nullptr;
        pending = step;
    }
    // Checked before anything is appended or grown, so a malformed path leaves the document
    // unchanged.
    if (steps.Bad())
        return nullptr;
    if (pending.isIndex)
        return ElementSlot(arena, *current, pending.index);
    Value& target = *current;
    if (target.kind != Kind::Object)
        return nullptr;
    for (uint32_t i = 0; i < target.size; ++i) {
        if (NameEquals(target.members[i].name, pending.name))
            return &target.members[i].value;
    }
    target.members = Reserve(arena, target.members, target.size, target.grown, target.size + 1);
    Member& m = target.members[target.size++];
    m.name = MakeString(arena, pending.name);
    m.value = Value::Null();
    return &m.value;
}

}  // namespace tessarin::json_detail
