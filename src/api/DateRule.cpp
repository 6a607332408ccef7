#include "api/DateRule.h"
#include "platform/system/AsciiText.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace ow::api {

namespace {

bool IsDigit(std::string_view AText) noexcept
{
    return !AText.empty() && AText.front() >= '0' && AText.front() <= '9';
}

// "YYYY-MM-DD" or "YYYYMMDD", a day of the years 1 to 9999.
bool ReadDate(std::string_view AText, TDateTime::TDate& ADate) noexcept
{
    if (!ReadDigits(AText, 4, ADate.Year))
        return false;
    const bool extended = Skip(AText, '-');
    if (!ReadDigits(AText, 2, ADate.Month) || (extended && !Skip(AText, '-')) || !ReadDigits(AText, 2, ADate.Day))
        return false;
    return AText.empty() && TDateTime::IsValidDate(ADate.Year, ADate.Month, ADate.Day);
}

// "hh:mm", "hh:mm:ss", "hh:mm:ss.f..." (or ","), or the same without colons. The fraction is cut
// to the millisecond, which keeps 23:59:59.9999 on its own day.
bool ReadTime(std::string_view AText, TDateTime::TTime& ATime) noexcept
{
    if (!ReadDigits(AText, 2, ATime.Hour))
        return false;
    const bool extended = Skip(AText, ':');
    if (!ReadDigits(AText, 2, ATime.Minute))
        return false;
    if (!AText.empty() && (!extended || Skip(AText, ':'))) {
        if (!ReadDigits(AText, 2, ATime.Second))
            return false;
        if (Skip(AText, '.') || Skip(AText, ',')) {
            if (!IsDigit(AText))
                return false;
            int scale = 100;
            for (; IsDigit(AText); AText.remove_prefix(1)) {
                ATime.Millisecond += (AText.front() - '0') * scale;
                scale /= 10;
            }
        }
    }
    return AText.empty() && TDateTime::IsValidTime(ATime.Hour, ATime.Minute, ATime.Second, ATime.Millisecond);
}

// "Z", or "+" or "-" with hh, hh:mm or hhmm: the offset from UTC in seconds.
bool ReadZone(std::string_view AText, long& AOffset) noexcept
{
    if (AText == "Z") {
        AOffset = 0;
        return true;
    }
    int sign = 1;
    if (Skip(AText, '-'))
        sign = -1;
    else if (!Skip(AText, '+'))
        return false;
    int hours = 0, minutes = 0;
    if (!ReadDigits(AText, 2, hours))
        return false;
    if (!AText.empty()) {
        Skip(AText, ':');
        if (!ReadDigits(AText, 2, minutes))
            return false;
    }
    if (!AText.empty() || hours > 23 || minutes > 59)
        return false;
    AOffset = sign * (hours * 3600L + minutes * 60L);
    return true;
}

[[noreturn]] void Fail(const char* APart, std::string_view AText)
{
    throw EDateTimeException(std::string(APart) + std::string(AText));
}

constexpr const char* DateFailure = "Invalid date string: ";
constexpr const char* TimeFailure = "Invalid time string: ";
constexpr const char* OffsetFailure = "Invalid time Offset string: ";

// The moment given by a UTC date and time, in the server's local time (its zone and daylight
// saving rules at that moment).
TDateTime UtcToLocal(const TDateTime::TDate& ADate, const TDateTime::TTime& ATime, long AOffset,
                     std::string_view AText)
{
    constexpr long long unixEpochDay = 25569;  // 1970-01-01 as a day count
    const auto day = static_cast<long long>(TDateTime::FromDate(ADate.Year, ADate.Month, ADate.Day).Value());
    const std::time_t moment = static_cast<std::time_t>((day - unixEpochDay) * 86400 + ATime.Hour * 3600LL +
                                                        ATime.Minute * 60LL + ATime.Second - AOffset);
    std::tm local{};
    if (!localtime_r(&moment, &local))
        Fail(DateFailure, AText);
    const TDateTime::TDate date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    // A moment near the ends of the calendar can fall outside it in local time.
    if (!TDateTime::IsValidDate(date.Year, date.Month, date.Day))
        Fail(DateFailure, AText);
    // A leap second, in zones that count them, joins the second before it.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return TDateTime::FromParts(date, {local.tm_hour, local.tm_min, second, ATime.Millisecond});
}

} // namespace

TDateTime IsoTextToLocalDateTime(std::string_view AText)
{
    const std::size_t timeStart = AText.find('T');
    TDateTime::TDate date;
    if (!ReadDate(AText.substr(0, timeStart), date))
        Fail(DateFailure, AText);
    if (timeStart == std::string_view::npos)
        return TDateTime::FromDate(date.Year, date.Month, date.Day);

    const std::string_view rest = AText.substr(timeStart + 1);
    const std::size_t zoneStart = rest.find_first_of("Z+-");
    TDateTime::TTime time;
    if (!ReadTime(rest.substr(0, zoneStart), time))
        Fail(TimeFailure, AText);
    if (zoneStart == std::string_view::npos)
        return TDateTime::FromParts(date, time);
    long offset = 0;
    if (!ReadZone(rest.substr(zoneStart), offset))
        Fail(OffsetFailure, AText);
    return UtcToLocal(date, time, offset, AText);
}

std::optional<TDateTime> ParseDateOrZero(std::string_view AText)
{
    const bool blank = std::all_of(AText.begin(), AText.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code <= ' ' || code == 0x7f;
    });
    if (blank)
        return std::nullopt;
    return IsoTextToLocalDateTime(AText);
}

} // namespace ow::api
