#include "logging/LogLine.h"

#include <ctime>

namespace ow::logging {

namespace {
char* PutDigits(char* AOut, unsigned AValue, int ACount) noexcept
{
    for (int i = ACount - 1; i >= 0; --i) {
        AOut[i] = char('0' + AValue % 10);
        AValue /= 10;
    }
    return AOut + ACount;
}
} // namespace

std::string FormatLogLine(std::int32_t ALevel, std::string_view AText, std::chrono::system_clock::time_point ATime)
{
    if (AText.empty())
        return {};
    using namespace std::chrono;
    const auto sinceEpoch = ATime.time_since_epoch();
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(sinceEpoch).count());
    const auto millis = static_cast<unsigned>(floor<milliseconds>(sinceEpoch).count() -
                                              std::int64_t(seconds) * 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);

    char stamp[26];  // "[yyyy-mm-dd HH:nn:ss.zzz]"
    char* p = stamp;
    *p++ = '[';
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
    line.append(stamp, p).append("[").append(level).append("] ").append(AText);
    return line;
}

} // namespace ow::logging
