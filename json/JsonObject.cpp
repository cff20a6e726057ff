/*
 * Reads and edits one in-memory JSON document through paths, with handles sharing the document by
 * shared_ptr. Reads take the root, or a constant null for a released handle, let Select find a
 * value and turn it into a number or text. Path writes first build the new value in the document's
 * arena, then ask SlotFor or ElementSlot for the place and copy the value in. Old contents stay in
 * the arena until it is released or a ChangeGuard compacts it at the end of the change. An edit
 * shows through each handle on that document, while Init gives the handle a new one.
 */
#include "json/JsonObject.h"

#include <cstring>

#include "json/JsonDocument.h"
#include "json/JsonPath.h"

namespace tessarin {

using json_detail::Kind;
using json_detail::Value;

namespace {

const Value kNullValue = Value::Null();

bool IsContainer(const Value& v) {
    return v.kind == Kind::Array || v.kind == Kind::Object;
}

// A value given as text: a string holding it, or with asJson the value it reads as.
bool ReadValue(json_detail::Arena& arena, std::string_view text, bool asJson, Value& out) {
    // The text and children of out live in arena, so out may only be stored in the document that
    // owns that arena.
    if (!asJson) {
        out = json_detail::MakeString(arena, text);
        return true;
    }
    return !text.empty() && json_detail::ParseText(text, arena, out);
}

// The string "a" gives a without quotes, and null gives an empty text where Serialised gives the
// word null.
std::string PlainText(const Value& v) {
    std::string out;
    switch (v.kind) {
        case Kind::Null:
            break;
        case Kind::String:
            json_detail::AppendUtf8(v.chars, v.size, out);
            break;
        default:
            json_detail::Serialise(v, out);
            break;
    }
    return out;
}

std::string Serialised(const Value& v) {
    std::string out;
    json_detail::Serialise(v, out);
    return out;
}

}  // namespace

JsonObject::JsonObject() {
    Init();
}
JsonObject::~JsonObject() = default;
// A moved-from handle is left without a document, the same state as after Destroy.
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::JsonObject(std::shared_ptr<Document> document) : document_(std::move(document)) {}

namespace {

// The root of a handle's document; a released handle reads as a null document.
const Value& RootOf(const std::shared_ptr<JsonObject::Document>& document) {
    return document ? document->root : kNullValue;
}

// The document of a handle that is about to be replaced as a whole.
JsonObject::Document& Replaceable(std::shared_ptr<JsonObject::Document>& document) {
    // A fresh Document starts as an empty object, so its root is set to null here. That shows when
    // the caller then fails: SetValue with invalid JSON on a released handle leaves null, not {}.
    if (!document) {
        document = std::make_shared<JsonObject::Document>();
        document->root = Value::Null();  // what the released handle held
    }
    return *document;
}

// Gives the document a chance to drop replaced values once a change is done.
class ChangeGuard {
  public:
    explicit ChangeGuard(JsonObject::Document* document) : document_(document) {}
    // Compaction may move the whole document and release the old memory, so Value pointers taken
    // earlier are stale after this. Setters create the guard first so that it runs last, when the
    // new value is already reachable from the root; a value not yet stored would be lost.
    ~ChangeGuard() {
        if (document_ != nullptr)
            document_->Changed();
    }
    ChangeGuard(const ChangeGuard&) = delete;
    ChangeGuard& operator=(const ChangeGuard&) = delete;

  private:
    JsonObject::Document* document_;
};

}  // namespace

void JsonObject::Destroy() {
    document_.reset();
}

JsonObject JsonObject::Copy() const {
    // Copying a released handle gives another released one; the two are not linked if either gets
    // a document later.
    return JsonObject(document_);
}

void JsonObject::Init() {
    document_ = std::make_shared<Document>();
}

bool JsonObject::Parse(std::string_view text) {
    Document& d = Replaceable(document_);
    // This frees the memory the root points into, so the root must become null before anything can
    // read it. Other handles on this document see the change too.
    d.arena.Release();
    d.root = Value::Null();
    Value v;
    if (!json_detail::ParseText(text, d.arena, v)) {
        // Drops what the failed parse had already allocated; the root is still null and refers to
        // none of it.
        d.arena.Release();
        return false;
    }
    d.root = v;
    return v.kind != Kind::Null;
}

std::string JsonObject::ToText() const {
    std::string out;
    const Value& root = RootOf(document_);
    if (IsContainer(root) && root.size > 0)
        out.reserve(256);
    json_detail::Serialise(root, out);
    return out;
}

void JsonObject::Clear() {
    Reset(kResetObject);
}

void JsonObject::SetText(std::string_view path, std::string_view value, bool asJson) {
    if (!document_)
        return;
    ChangeGuard guard(document_.get());
    Value v;
    // ReadValue rejects empty JSON text, so the empty object is made here; SetRaw has no such case
    // and ignores an empty text.
    if (asJson && value.empty()) {
        v = Value::Of(Kind::Object);
        v.members = nullptr;
    } else if (!ReadValue(document_->arena, value, asJson, v)) {
        return;
    }
    // Looked up only after the value was read, so invalid JSON returns before the path is touched.
    Value* slot = json_detail::SlotFor(document_->arena, document_->root, path);
    if (slot != nullptr)
        *slot = v;
}

void JsonObject::SetRaw(std::string_view path, std::string_view json) {
    if (!document_)
        return;
    ChangeGuard guard(document_.get());
    Value v;
    if (!ReadValue(document_->arena, json, true, v))
        return;
    Value* slot = json_detail::SlotFor(document_->arena, document_->root, path);
    if (slot != nullptr)
        *slot = v;
}

void JsonObject::SetNumber(std::string_view path, double value) {
    if (!document_)
        return;
    ChangeGuard guard(document_.get());
    Value* slot = json_detail::SlotFor(document_->arena, document_->root, path);
    if (slot != nullptr)
        *slot = Value::Number(value);
}

double JsonObject::GetNumber(std::string_view path) const {
    // The first flag lets a path begin with an index step, the second lets an empty path select
    // the whole document. A string such as "12" is not converted and gives 0.
    const Value* v = json_detail::Select(RootOf(document_), path, false, false);
    return v != nullptr && v->kind == Kind::Number ? v->number : 0.0;
}

std::string JsonObject::GetJson(std::string_view path) const {
    const Value* v = json_detail::Select(RootOf(document_), path, false, false);
    return v != nullptr ? Serialised(*v) : std::string();
}

std::string JsonObject::GetText(std::string_view path, bool asJson) const {
    const Value* v = json_detail::Select(RootOf(document_), path, true, false);
    if (v == nullptr)
        return {};
    return asJson ? Serialised(*v) : PlainText(*v);
}

JsonObject JsonObject::GetMemberObject(std::string_view path) const {
    // A detached copy is the value read back from its serialised form.
    auto document = std::make_shared<Document>();
    document->root = Value::Null();
    const Value* v = json_detail::Select(RootOf(document_), path, true, false);
    JsonObject result(std::move(document));
    if (v != nullptr)
        result.Parse(Serialised(*v));
    return result;
}

int JsonObject::GetCount(std::string_view path) const {
    const Value* v = json_detail::Select(RootOf(document_), path, false, true);
    // The kind must be checked because size counts code units in a string: "abc" would otherwise
    // count as 3.
    return v != nullptr && IsContainer(*v) ? static_cast<int>(v->size) : 0;
}

void JsonObject::Push(std::string_view value, std::string_view path, bool asJson) {
    if (path.empty()) {
        // Only a push onto the root revives a released handle; with a path there is nothing to
        // push into.
        Replaceable(document_);
    } else if (!document_) {
        return;
    }
    ChangeGuard guard(document_.get());
    json_detail::Arena& arena = document_->arena;
    Value element;
    if (!ReadValue(arena, value, asJson, element))
        return;
    Value* target;
    if (path.empty()) {
        target = &document_->root;
    } else {
        target = const_cast<Value*>(json_detail::Select(document_->root, path, false, false));
        if (target == nullptr || target->kind != Kind::Array) {
            target = json_detail::SlotFor(arena, document_->root, path);
            if (target == nullptr)
                return;
        }
    }
    if (target->kind != Kind::Array) {
        *target = Value::Of(Kind::Array);
        target->items = nullptr;
    }
    // The current size is the index just past the end: with [1,2] the new element goes to index 2.
    Value* slot = json_detail::ElementSlot(arena, *target, target->size);
    if (slot != nullptr)
        *slot = element;
}

std::string JsonObject::GetItem(int index, std::string_view path, bool asJson) const {
    const Value* v = json_detail::Select(RootOf(document_), path, false, true);
    if (v == nullptr || v->kind != Kind::Array || index < 0 ||
        static_cast<uint32_t>(index) >= v->size) {
        return {};
    }
    const Value& item = v->items[index];
    return asJson ? Serialised(item) : PlainText(item);
}

void JsonObject::SetItem(int index, std::string_view value, bool asJson) {
    if (!document_ || document_->root.kind != Kind::Array || index < 0)
        return;
    ChangeGuard guard(document_.get());
    Value v;
    if (!ReadValue(document_->arena, value, asJson, v))
        return;
    Value* slot =
        json_detail::ElementSlot(document_->arena, document_->root, static_cast<uint64_t>(index));
    if (slot != nullptr)
        *slot = v;
}

void JsonObject::RemoveItem(int index) {
    if (!document_)
        return;
    Value& root = document_->root;
    if (root.kind != Kind::Array || root.size == 0)
        return;
    // Signed 64-bit arithmetic keeps the sum below able to go negative. With 3 elements, -1
    // becomes 2, while -5 gives -2 and is clamped to 0, removing the first element.
    int64_t i = index;
    if (i < 0)
        i = i + root.size < 0 ? 0 : i + root.size;
    if (i >= root.size)
        return;
    // The ranges overlap, hence memmove. Removing index 0 of 3 moves two elements down.
    std::memmove(static_cast<void*>(root.items + i), root.items + i + 1,
                 (root.size - i - 1) * sizeof(Value));
    // Capacity is derived from size, so it can only be understated afterwards: a grown array going
    // from 5 to 4 elements counts as 4 slots, not 8.
    --root.size;
}

void JsonObject::Reset(int kind) {
    Kind k;
    // These numbers are not GetType's codes: 4 makes an object here but means an array there. An
    // unknown number returns before anything is released.
    if (kind == kResetNull) {
        k = Kind::Null;
    } else if (kind == kResetObject) {
        k = Kind::Object;
    } else if (kind == kResetArray) {
        k = Kind::Array;
    } else {
        return;
    }
    Document& d = Replaceable(document_);
    d.arena.Release();
    d.root = Value::Of(k);
    d.root.items = nullptr;
}

void JsonObject::SetValue(std::string_view value, bool asJson) {
    Document& d = Replaceable(document_);
    // The arena is not released first as in Parse, because invalid JSON must leave the old root
    // intact. The replaced root stays in the arena until compaction.
    ChangeGuard guard(&d);
    Value v;
    if (!ReadValue(d.arena, value, asJson, v))
        return;
    d.root = v;
}

bool JsonObject::Has(std::string_view path) const {
    const Value* v = json_detail::Select(RootOf(document_), path, false, false);
    // A missing value and a stored null look alike here; GetJson tells them apart, giving an empty
    // text for the first and null for the second.
    return v != nullptr && v->kind != Kind::Null;
}

void JsonObject::GetKeys(std::vector<std::string>& keys, std::string_view path) const {
    keys.clear();
    const Value* v = json_detail::Select(RootOf(document_), path, false, true);
    if (v == nullptr)
        return;
    if (v->kind == Kind::Object) {
        keys.reserve(v->size);
        for (uint32_t i = 0; i < v->size; ++i) {
            keys.emplace_back();
            json_detail::AppendUtf8(v->members[i].name.chars, v->members[i].name.size, keys.back());
        }
    } else if (v->kind == Kind::Array) {
        keys.reserve(v->size);
        for (uint32_t i = 0; i < v->size; ++i)
            keys.push_back(std::to_string(i));
    }
}

int JsonObject::GetType(std::string_view path) const {
    const Value* v = json_detail::Select(RootOf(document_), path, false, true);
    // A path that selects nothing gives the same code as a stored null.
    if (v == nullptr)
        return kTypeNull;
    switch (v->kind) {
        case Kind::Null:
            return kTypeNull;
        case Kind::False:
        case Kind::True:
            return kTypeBoolean;
        case Kind::Number:
            return kTypeNumber;
        case Kind::String:
            return kTypeString;
        case Kind::Array:
            return kTypeArray;
        case Kind::Object:
            return kTypeObject;
    }
    return kTypeNull;
}

}  // namespace tessarin
