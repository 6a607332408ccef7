/*
 * Converts between calendar parts, ISO text and the stored day count, going through whole days and
 * whole milliseconds of the day. FromParts and TryParseIsoText check their input, number the day
 * with DaysFromCivil and let Join build the value. Decode goes the other way: Split takes the
 * value apart and CivilFromDays names the date. The accessors and the text output rest on Decode,
 * so they share its rounding and its EConvertError.
 */
#include "platform/system/DateTime.h"
#include "platform/system/AsciiText.h"

#include "platform/system/Exceptions.h"

#include <cmath>
#include <cstdint>

namespace ow {

namespace {

constexpr std::int64_t MsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar algorithms).
constexpr std::int64_t DaysFromCivil(std::int64_t AYear, unsigned AMonth, unsigned ADay) noexcept
{
    // Years are counted from March, so a leap day is the last day of its year and shifts no month
    // after it.
    AYear -= AMonth <= 2;
    // Division truncates towards zero, so negative years are moved down first to get the floor: -1
    // gives era -1, not 0.
    const std::int64_t era = (AYear >= 0 ? AYear : AYear - 399) / 400;
    const auto yoe = static_cast<unsigned>(AYear - era * 400);
    // Days before the month, with March as 0: April gives (153 + 2) / 5 = 31, May (306 + 2) / 5 =
    // 61.
    const unsigned doy = (153 * (AMonth > 2 ? AMonth - 3 : AMonth + 9) + 2) / 5 + ADay - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, with the same 400-year eras of 146097 days and years that start in
// March.
constexpr TDateTime::TDate CivilFromDays(std::int64_t ADays) noexcept
{
    ADays += 719468;
    const std::int64_t era = (ADays >= 0 ? ADays : ADays - 146096) / 146097;
    const auto doe = static_cast<unsigned>(ADays - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, becomes
    // 146096 - 100 + 4 - 1 = 145999 and so year 399; without the final term it would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

constexpr std::int64_t EpochDays = DaysFromCivil(1899, 12, 30);
// Both limits are day numbers as FValue counts them, from 1899-12-30, and both are inclusive.
constexpr std::int64_t MinDay = DaysFromCivil(1, 1, 1) - EpochDays;
constexpr std::int64_t MaxDay = DaysFromCivil(9999, 12, 31) - EpochDays;

// The day number and the millisecond of that day; false for values outside the calendar.
bool Split(double AValue, std::int64_t& ADay, std::int64_t& AMs) noexcept
{
    // Checked before the cast below, which is undefined for a double that does not fit. The extra
    // day on each side lets fractions through; the return statement settles the exact range.
    if (!std::isfinite(AValue) || AValue < double(MinDay) - 1 || AValue > double(MaxDay) + 1)
        return false;
    const double whole = std::trunc(AValue);
    ADay = static_cast<std::int64_t>(whole);
    // The fraction's size counts forward from midnight whatever the sign: -1.25 gives day -1 and
    // 21,600,000 ms, 06:00.
    AMs = std::llround(std::fabs(AValue - whole) * double(MsPerDay));
    if (AMs >= MsPerDay) {  // rounded up to the next midnight
        AMs -= MsPerDay;
        ++ADay;
    }
    return ADay >= MinDay && ADay <= MaxDay;
}

// Inverse of Split. AMs may reach a full day through rounding but must stay below two, as only one
// day is carried.
TDateTime Join(std::int64_t ADay, std::int64_t AMs) noexcept
{
    if (AMs >= MsPerDay) {
        AMs -= MsPerDay;
        ++ADay;
    }
    const double fraction = double(AMs) / double(MsPerDay);
    // The sign is chosen after the carry. For a negative day the time is subtracted: day -1 at
    // 06:00 gives -1.25.
    return TDateTime(ADay >= 0 ? double(ADay) + fraction : double(ADay) - fraction);
}

// Fills the field from its last digit, so short numbers get leading zeros: 7 in width 2 gives
// "07". AValue must not be negative, and digits beyond AWidth are lost. Returns the position after
// the field.
char* PutDigits(char* AOut, int AValue, int AWidth) noexcept
{
    for (int i = AWidth - 1; i >= 0; --i) {
        AOut[i] = char('0' + AValue % 10);
        AValue /= 10;
    }
    return AOut + AWidth;
}

} // namespace

bool TDateTime::IsValidDate(int AYear, int AMonth, int ADay) noexcept
{
    // The month must be checked before it indexes the table below.
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1)
        return false;
    static constexpr int daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 is, 1900 is not.
    const bool leap = (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0;
    return ADay <= daysInMonth[AMonth - 1] + (AMonth == 2 && leap ? 1 : 0);
}

// Neither 24:00 nor a leap second (second 60) is accepted.
bool TDateTime::IsValidTime(int AHour, int AMinute, int ASecond, int AMillisecond) noexcept
{
    return AHour >= 0 && AHour < 24 && AMinute >= 0 && AMinute < 60 && ASecond >= 0 && ASecond < 60 &&
           AMillisecond >= 0 && AMillisecond < 1000;
}

TDateTime TDateTime::FromDate(int AYear, int AMonth, int ADay)
{
    return FromParts({AYear, AMonth, ADay}, {});
}

TDateTime TDateTime::FromDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                                  int AMillisecond)
{
    return FromParts({AYear, AMonth, ADay}, {AHour, AMinute, ASecond, AMillisecond});
}

TDateTime TDateTime::FromParts(const TDate& ADate, const TTime& ATime)
{
    // Both checks come before the arithmetic, since the casts to unsigned would turn a negative
    // month or day into a huge number.
    if (!IsValidDate(ADate.Year, ADate.Month, ADate.Day))
        throw EConvertError("Invalid date: " + std::to_string(ADate.Year) + "-" + std::to_string(ADate.Month) +
                            "-" + std::to_string(ADate.Day));
    if (!IsValidTime(ATime.Hour, ATime.Minute, ATime.Second, ATime.Millisecond))
        throw EConvertError("Invalid time: " + std::to_string(ATime.Hour) + ":" + std::to_string(ATime.Minute) +
                            ":" + std::to_string(ATime.Second) + "." + std::to_string(ATime.Millisecond));
    const std::int64_t day =
        DaysFromCivil(ADate.Year, unsigned(ADate.Month), unsigned(ADate.Day)) - EpochDays;
    const std::int64_t ms =
        ((std::int64_t(ATime.Hour) * 60 + ATime.Minute) * 60 + ATime.Second) * 1000 + ATime.Millisecond;
    return Join(day, ms);
}

bool TDateTime::IsValid() const noexcept
{
    std::int64_t day = 0, ms = 0;
    return Split(FValue, day, ms);
}

void TDateTime::Decode(TDate& ADate, TTime& ATime) const
{
    std::int64_t day = 0, ms = 0;
    // On failure the exception leaves ADate and ATime as they were.
    if (!Split(FValue, day, ms))
        throw EConvertError("Invalid date-time value: " + std::to_string(FValue));
    ADate = CivilFromDays(day + EpochDays);
    // Peels off the smallest unit first, each division leaving the count of the next larger one.
    ATime.Millisecond = int(ms % 1000);
    ms /= 1000;
    ATime.Second = int(ms % 60);
    ms /= 60;
    ATime.Minute = int(ms % 60);
    ATime.Hour = int(ms / 60);
}

TDateTime::TDate TDateTime::Date() const
{
    TDate date;
    TTime time;
    Decode(date, time);
    return date;
}

TDateTime::TTime TDateTime::Time() const
{
    TDate date;
    TTime time;
    Decode(date, time);
    return time;
}

std::string TDateTime::ToIsoText() const
{
    char text[IsoTextMaxLength];
    return std::string(text, FormatIsoText(text));
}

// Decode throws before anything is written and limits the year to four digits, so the longest
// text, 10 + 9 + 4 characters, just fills the buffer.
std::size_t TDateTime::FormatIsoText(char (&ABuffer)[IsoTextMaxLength]) const
{
    TDate date;
    TTime time;
    Decode(date, time);
    char* out = ABuffer;
    out = PutDigits(out, date.Year, 4);
    *out++ = '-';
    out = PutDigits(out, date.Month, 2);
    *out++ = '-';
    out = PutDigits(out, date.Day, 2);
    if (time.Hour != 0 || time.Minute != 0 || time.Second != 0 || time.Millisecond != 0) {
        *out++ = 'T';
        out = PutDigits(out, time.Hour, 2);
        *out++ = ':';
        out = PutDigits(out, time.Minute, 2);
        // Milliseconds alone also bring out the seconds: 08:00 and 5 ms ends in "T08:00:00.005".
        if (time.Second != 0 || time.Millisecond != 0) {
            *out++ = ':';
            out = PutDigits(out, time.Second, 2);
            if (time.Millisecond != 0) {
                *out++ = '.';
                out = PutDigits(out, time.Millisecond, 3);
            }
        }
    }
    return std::size_t(out - ABuffer);
}

// AText is a local view that each successful read shortens from the front, so what is left at the
// end is unread input.
std::optional<TDateTime> TDateTime::TryParseIsoText(std::string_view AText)
{
    TDate date;
    if (!ReadDigits(AText, 4, date.Year) || !Skip(AText, '-') || !ReadDigits(AText, 2, date.Month) ||
        !Skip(AText, '-') || !ReadDigits(AText, 2, date.Day) || !IsValidDate(date.Year, date.Month, date.Day))
        return std::nullopt;
    TTime time;
    double fraction = 0;
    if (Skip(AText, 'T')) {
        if (!ReadDigits(AText, 2, time.Hour) || !Skip(AText, ':') || !ReadDigits(AText, 2, time.Minute))
            return std::nullopt;
        if (Skip(AText, ':')) {
            if (!ReadDigits(AText, 2, time.Second))
                return std::nullopt;
            if (Skip(AText, '.')) {
                // A point needs at least one digit after it.
                if (AText.empty() || AText.front() < '0' || AText.front() > '9')
                    return std::nullopt;
                // Sums the digits by place: ".25" gives 0.2 + 0.05, later 250 ms.
                for (double scale = 0.1; !AText.empty() && AText.front() >= '0' && AText.front() <= '9';
                     scale /= 10) {
                    fraction += (AText.front() - '0') * scale;
                    AText.remove_prefix(1);
                }
            }
        }
        // The fraction is left out here because it may still round up to 1000 ms.
        if (!IsValidTime(time.Hour, time.Minute, time.Second, 0))
            return std::nullopt;
    }
    if (!AText.empty())
        return std::nullopt;
    const std::int64_t day = DaysFromCivil(date.Year, unsigned(date.Month), unsigned(date.Day)) - EpochDays;
    const std::int64_t ms = ((std::int64_t(time.Hour) * 60 + time.Minute) * 60 + time.Second) * 1000 +
                            std::llround(fraction * 1000);
    // 23:59:59.9996 rounds to 86,400,000 ms, which Join carries into the next day; after
    // 9999-12-31 there is none.
    if (day == MaxDay && ms >= MsPerDay)
        return std::nullopt;
    return Join(day, ms);
}

} // namespace ow
