#pragma once
// Calendar date and time of day as the program stores and exchanges them: a count of days since
// 1899-12-30 00:00 (local time, no zone), the fraction being the time of day. A negative value
// counts days before that date while its fraction still runs forward within the day, so -1.25 is
// 1899-12-29 06:00 (the same day as -1.0).
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ow {

class TDateTime {
public:
    struct TDate {
        int Year = 1899;
        int Month = 12;
        int Day = 30;
    };
    struct TTime {
        int Hour = 0;
        int Minute = 0;
        int Second = 0;
        int Millisecond = 0;
    };

    constexpr TDateTime() noexcept = default;
    constexpr explicit TDateTime(double ADays) noexcept : FValue(ADays) {}

    constexpr double Value() const noexcept { return FValue; }

    static bool IsValidDate(int AYear, int AMonth, int ADay) noexcept;
    static bool IsValidTime(int AHour, int AMinute, int ASecond, int AMillisecond) noexcept;
    // Throw EConvertError for a date outside 0001-01-01..9999-12-31 or an impossible time.
    static TDateTime FromDate(int AYear, int AMonth, int ADay);
    static TDateTime FromDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond = 0,
                                  int AMillisecond = 0);
    static TDateTime FromParts(const TDate& ADate, const TTime& ATime);

    // True when the value names a day of the years 1..9999 (NaN and infinities do not).
    bool IsValid() const noexcept;
    // The calendar date and the time of day, rounded to the millisecond (23:59:59.9996 becomes
    // 00:00 of the next day). Throw EConvertError when !IsValid().
    TDate Date() const;
    TTime Time() const;
    void Decode(TDate& ADate, TTime& ATime) const;

    // ISO 8601 without zone: "YYYY-MM-DD" at midnight, else date "T" "hh:mm", plus ":ss" when
    // seconds or milliseconds are not zero, plus ".zzz" when milliseconds are not zero.
    std::string ToIsoText() const;
    static constexpr std::size_t IsoTextMaxLength = 23;  // "YYYY-MM-DDThh:mm:ss.zzz"
    // Writes the text into ABuffer without a terminating zero and returns its length.
    std::size_t FormatIsoText(char (&ABuffer)[IsoTextMaxLength]) const;
    // Reads what ToIsoText writes, and also "hh:mm:ss" with a fraction of any length (rounded to
    // the millisecond); nothing may follow. No zone designators.
    static std::optional<TDateTime> TryParseIsoText(std::string_view AText);

    friend constexpr auto operator<=>(const TDateTime&, const TDateTime&) noexcept = default;

private:
    double FValue = 0.0;
};

} // namespace ow
