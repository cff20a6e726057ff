/*
 * Reads the system clock as local calendar fields and formats such fields as text padded with
 * zeros.
 */
#include "platform/DateTime.h"

#include <cstdio>
#include <ctime>

namespace tessarin {

DateTime GetCurrentDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

Text DateTimeToText(const DateTime& value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", value.year, value.month,
                  value.day, value.hour, value.minute, value.second);
    return buffer;
}

}  // namespace tessarin
