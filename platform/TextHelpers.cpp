/*
 * Orders two byte strings by their first differing byte, then by length.
 */
#include "platform/TextHelpers.h"

namespace tessarin {

int CompareTexts(std::string_view first, std::string_view second) {
    size_t common = first.size() < second.size() ? first.size() : second.size();
    for (size_t i = 0; i < common; ++i) {
        // Plain char may be signed, which would sort bytes from 0x80 up before ASCII.
        auto a = static_cast<unsigned char>(first[i]);
        auto b = static_cast<unsigned char>(second[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (first.size() == second.size())
        return 0;
    return first.size() < second.size() ? -1 : 1;
}

}  // namespace tessarin
