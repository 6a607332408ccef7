/*
 * Builds one log line from a level, a text and a time point. The time is split into whole seconds,
 * converted to local time through a per-thread cache, and the milliseconds left over. The stamp is
 * laid out digit by digit in a fixed buffer, then joined with level and text.
 */
#include "logging/LogLine.h"

#include <ctime>

namespace ow::logging {

namespace {
// Fills the field from the right with the low ACount decimal digits and returns the position after
// it: 7 in 3 places gives "007".
char* PutDigits(char* AOut, unsigned AValue, int ACount) noexcept
{
    for (int i = ACount - 1; i >= 0; --i) {
        AOut[i] = char('0' + AValue % 10);
        AValue /= 10;
    }
    return AOut + ACount;
}

// The local time of ASeconds. Lines come many to a second, and the C library's conversion takes
// a process-wide lock that every logging thread would queue for.
const std::tm& LocalTimeOf(std::time_t ASeconds) noexcept
{
    thread_local bool known = false;
    thread_local std::time_t lastSeconds = 0;
    thread_local std::tm lastLocal{};
    if (!known || ASeconds != lastSeconds) {
        ::localtime_r(&ASeconds, &lastLocal);
        lastSeconds = ASeconds;
        known = true;
    }
    // Refers to this thread's cache, so the value holds until the thread asks for another second.
    return lastLocal;
}
} // namespace

std::string FormatLogLine(std::int32_t ALevel, std::string_view AText, std::chrono::system_clock::time_point ATime)
{
    if (AText.empty())
        return {};
    using namespace std::chrono;
    const auto sinceEpoch = ATime.time_since_epoch();
    // floor rounds down before 1970 too, which keeps millis within 0 to 999: -1 ms becomes second
    // -1 and millis 999.
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(sinceEpoch).count());
    const auto millis = static_cast<unsigned>(floor<milliseconds>(sinceEpoch).count() -
                                              std::int64_t(seconds) * 1000);
    const std::tm& local = LocalTimeOf(seconds);

    char stamp[26];  // "[yyyy-mm-dd HH:nn:ss.zzz]"
    char* p = stamp;
    *p++ = '[';
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    p = PutDigits(p, unsigned(local.tm_year + 1900), 4);
    *p++ = '-';
    p = PutDigits(p, unsigned(local.tm_mon + 1), 2);
    *p++ = '-';
    p = PutDigits(p, unsigned(local.tm_mday), 2);
    *p++ = ' ';
    p = PutDigits(p, unsigned(local.tm_hour), 2);
    *p++ = ':';
    p = PutDigits(p, unsigned(local.tm_min), 2);
    *p++ = ':';
    p = PutDigits(p, unsigned(local.tm_sec), 2);
    *p++ = '.';
    p = PutDigits(p, millis, 3);
    *p++ = ']';

    const std::string level = std::to_string(ALevel);
    std::string line;
    line.reserve(std::size_t(p - stamp) + level.size() + 3 + AText.size());
    // The stamp has no terminating null, so it is appended as the range up to p.
    line.append(stamp, p).append("[").append(level).append("] ").append(AText);
    return line;
}

} // namespace ow::logging
