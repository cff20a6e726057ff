#include "repository/VersionCompare.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tessarin {

namespace {

// The part's leading digits without leading zeros: the decimal form of its value ("" is 0).
std::string_view PartValue(std::string_view part) {
    size_t digits = 0;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9')
        ++digits;
    std::string_view value = part.substr(0, digits);
    while (!value.empty() && value.front() == '0')
        value.remove_prefix(1);
    return value;
}

std::vector<std::string_view> Parts(std::string_view version) {
    std::vector<std::string_view> parts;
    if (version.empty())
        return parts;
    for (;;) {
        size_t dot = version.find('.');
        parts.push_back(version.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        version.remove_prefix(dot + 1);
    }
}

// -1, 0 or 1 as the first value is below, equal to or above the second; compared as decimal
// numbers of any length, so nothing overflows.
int CompareValues(std::string_view first, std::string_view second) {
    if (first.size() != second.size())
        return first.size() < second.size() ? -1 : 1;
    int order = first.compare(second);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

bool IsVersionOlder(const Text& first, const Text& second) {
    std::vector<std::string_view> a = Parts(first);
    std::vector<std::string_view> b = Parts(second);
    size_t count = std::max(a.size(), b.size());
    for (size_t i = 0; i < count; ++i) {
        std::string_view x = i < a.size() ? PartValue(a[i]) : std::string_view();
        std::string_view y = i < b.size() ? PartValue(b[i]) : std::string_view();
        int order = CompareValues(x, y);
        if (order != 0)
            return order < 0;
    }
    return false;
}

}  // namespace tessarin
