#pragma once
// The current local date and time and its text form.

#include "platform/Types.h"

namespace tessarin {

struct DateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The current local date and time, to the second.
DateTime GetCurrentDateTime();
// "YYYY-MM-DD HH:MM:SS".
Text DateTimeToText(const DateTime& value);

}  // namespace tessarin
