#pragma once
// Private to json/: reading paths of member names and index steps.

#include <cstdint>
#include <string_view>

#include "json/JsonDocument.h"

namespace tessarin::json_detail {

struct Step {
    bool isIndex;
    std::string_view name;  // UTF-8, blanks trimmed
    uint64_t index;         // saturates: a huge index is past the end of any array
};

// Yields the steps of a path one by one. A malformed path (an empty name, brackets that do not
// hold digits alone, a leading index step where none is accepted) selects nothing: Next then
// returns false with Bad() true.
class PathSteps {
  public:
    PathSteps(std::string_view path, bool leadingIndex);
    bool Next(Step& step);
    bool Bad() const { return bad_; }

  private:
    std::string_view path_;
    size_t pos_ = 0;
    bool bad_ = false;
};

// The value that a whole path selects, or nullptr. An empty path selects the root only when
// emptyIsRoot.
const Value* Select(const Value& root, std::string_view path, bool leadingIndex, bool emptyIsRoot);

// Applies one step to a value: the member or element it selects, or nullptr.
Value* Apply(Value& value, const Step& step);

// The place where a value set at path goes, by the setting rules: an existing member or element,
// a new member appended (name set, value null) or an array grown with nulls. nullptr when the
// path selects nothing to set.
Value* SlotFor(Arena& arena, Value& root, std::string_view path);

// The element at index of an array, growing it with nulls when index is at or past its end;
// nullptr for anything that is not an array, or for a gap that reaches past kMaxGrownSize.
Value* ElementSlot(Arena& arena, Value& array, uint64_t index);

}  // namespace tessarin::json_detail
