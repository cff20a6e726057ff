#pragma once
// The three text operations every part of the program uses. An absent text (a null pointer) is
// the empty text.

#include <cstdint>
#include <string_view>

#include "platform/Types.h"

namespace tessarin {

namespace detail {
inline std::string_view AsView(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}
inline std::string_view AsView(std::string_view text) {
    return text;
}
inline std::string_view AsView(const Text& text) {
    return text;
}
}  // namespace detail

// The number of bytes of the text; 0 for an absent text.
inline std::int64_t TextLength(const char* text) {
    return static_cast<std::int64_t>(detail::AsView(text).size());
}
inline std::int64_t TextLength(std::string_view text) {
    return static_cast<std::int64_t>(text.size());
}
inline std::int64_t TextLength(const Text& text) {
    return static_cast<std::int64_t>(text.size());
}

// A new text made of the given texts in order; absent texts add nothing.
template <typename First, typename... Rest>
Text ConcatTexts(const First& first, const Rest&... rest) {
    std::string_view views[] = {detail::AsView(first), detail::AsView(rest)...};
    size_t size = 0;
    for (std::string_view view : views)
        size += view.size();
    Text text;
    text.reserve(size);
    for (std::string_view view : views)
        text.append(view);
    return text;
}

// 0 when the texts are equal byte for byte; -1 when the first sorts before the second by
// unsigned byte values (a proper prefix first), 1 when after. Case-sensitive, no locale.
int CompareTexts(std::string_view first, std::string_view second);
inline int CompareTexts(const char* first, const char* second) {
    return CompareTexts(detail::AsView(first), detail::AsView(second));
}
inline int CompareTexts(const Text& first, const Text& second) {
    return CompareTexts(std::string_view(first), std::string_view(second));
}

}  // namespace tessarin
