/*
 * Splits a time into UTC fields and prints them through its own name tables, which the fields
 * index directly.
 */
#include "platform/http/static/HttpDate.h"

#include <cstdio>

namespace ow::http {

std::string FormatHttpDate(std::time_t ATime)
{
    // The order is fixed by struct tm: tm_wday 0 is Sunday, tm_mon 0 is January.
    static constexpr const char* dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    if (!::gmtime_r(&ATime, &utc)) {  // beyond what a tm holds: the epoch
        const std::time_t epoch = 0;
        ::gmtime_r(&epoch, &utc);
    }
    char text[64];
    // tm_year counts from 1900, so 94 prints as 1994.
    std::snprintf(text, sizeof text, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", dayNames[utc.tm_wday], utc.tm_mday,
                  monthNames[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

} // namespace ow::http
